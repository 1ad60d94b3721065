#pragma once

#include <QFrame>
#include <QLineEdit>

class QLabel;

namespace velka {

class PatientGridView;

// The search field: capitals only, grey while it has no focus, and a search on every key release.
class SearchEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchEdit(QWidget* parent = nullptr);

signals:
    void keyReleased();
    void focusLost();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setTextColor(const QColor& color);
};

// The search panel pnlSearch on the list page: it waits hidden just below the grid's bottom edge,
// slides up over the grid's bottom right corner when a character is typed in the grid, and slides
// out again when its field loses the focus. Each key released in the field asks the server for
// the first record of the open group that matches and makes its row current.
class ListSearch : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 312;
    static constexpr int PanelHeight = 64;

    ListSearch(PatientGridView* grid, QWidget* page);

    SearchEdit* edtSearch() const { return m_edit; }

    // Puts the panel at its hidden place (bottom edge of the grid, right edge of the page).
    void arrange();
    bool isShownOrShowing() const;
    // Shows the panel with the text, or hides it when it is shown.
    void ToggleSearchPanel(const QString& text);
    // Makes the row of the first matching record current.
    void SearchList(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PatientGridView* m_grid;
    QWidget* m_page;
    SearchEdit* m_edit;
};

} // namespace velka
