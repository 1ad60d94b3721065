#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace velka {

enum TMsgType { msgtError = 0, msgtLogin = 1, msgtButton = 2, msgtPreview = 3 };

// The borderless modal window of the start-up messages and the sign-in: an error page, the
// sign-in page and a page with a text and one confirming button. It dims every screen while it
// is up, fades in and out, shakes when a sign-in fails and is moved by dragging its title.
class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage(QWidget* parent = nullptr);
    ~TfrmMessage() override;

    // Shows the page of the kind modally; 1 when it was confirmed (signed in, "Удалить"), 2 when
    // it was closed ("Закрыть", Escape, Enter on the error page).
    int ShowModalForm(TMsgType msgt, const QString& t, const QString& m);
    // Everything ShowModalForm does before it shows the window: page, texts, size, centring.
    void PrepareForm(TMsgType msgt, const QString& t, const QString& m);

    TMsgType fMsgType = msgtError;

    QWidget* pnlTitle = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblLocale = nullptr;
    QWidget* pnlClose = nullptr;
    QPushButton* btnClose = nullptr;

    QStackedWidget* pcMessage = nullptr;
    QWidget* tsError = nullptr;
    QLabel* lblError = nullptr;
    QWidget* tsLogin = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPassword = nullptr;
    QWidget* pnlLogin = nullptr;
    QPushButton* btnLogin = nullptr;
    QWidget* tsButton = nullptr;
    QLabel* lblMessage = nullptr;
    QWidget* pnlDelete = nullptr;
    QPushButton* btnDelete = nullptr;

    void btnCloseClick();
    void btnDeleteClick();
    void btnLoginClick();

    // Any other way of closing (the system's close, QDialog::reject) goes through "Закрыть".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool formKeyDown(int key, bool autoRepeat);
    void fadeOutWith(int result);

    bool m_closing = false;
    quint64 m_closeToken = 0;
};

// The process's current message window (the start-up's, then the one created after sign-in);
// null when there is none.
TfrmMessage* MessageWindow();
void SetMessageWindow(TfrmMessage* window);

} // namespace velka
