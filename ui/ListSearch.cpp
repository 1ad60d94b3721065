/*
 * Implements the list's incremental search panel. SearchEdit is the upper-casing field that
 * signals key releases and focus loss; ListSearch is the frame that holds it and slides between a
 * hidden rest below the grid and a shown rest just above the grid's bottom. The panel's y position
 * is its whole state: y equal to the grid's bottom means hidden, and any other y means shown or
 * moving. Each key release runs SearchList, which asks the server for ids and moves the grid's
 * current row, and losing focus slides the panel away. An event filter on the grid keeps the panel
 * anchored as the grid resizes.
 */
#include "ListSearch.h"

#include "Effects.h"
#include "ListQueries.h"
#include "ListRequests.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "uClientApp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QValidator>
#include <QVBoxLayout>

namespace velka {

namespace {

// This grey is used for the hint and for any text while the field has no focus.
const QColor kIdleText(192, 192, 192);

// The field shows every letter as a capital, typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Upper-casing inside validate covers typing and pasting alike, and returning Acceptable
        // lets every input through.
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

SearchEdit::SearchEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("edtSearch"));
    setFocusPolicy(Qt::ClickFocus); // not reachable by Tab
    setValidator(new UpperCaseValidator(this));
    QFont f = font();
    f.setPixelSize(21);
    setFont(f);
    // The hint is real field content, so ToggleSearchPanel clears it before writing the starting
    // text.
    setText(QStringLiteral("ПОИСК…"));
    setTextColor(kIdleText);
}

void SearchEdit::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void SearchEdit::focusInEvent(QFocusEvent* event)
{
    setTextColor(Qt::black);
    QLineEdit::focusInEvent(event);
}

void SearchEdit::focusOutEvent(QFocusEvent* event)
{
    setTextColor(kIdleText);
    QLineEdit::focusOutEvent(event);
    // focusLost is emitted after the base handling, so the panel starts hiding only once the field
    // has given up focus.
    emit focusLost();
}

void SearchEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // The signal comes after the base class has handled the key, so the text the search reads
    // already includes it.
    emit keyReleased();
}

ListSearch::ListSearch(PatientGridView* grid, QWidget* page) : QFrame(page), m_grid(grid), m_page(page)
{
    setObjectName(QStringLiteral("pnlSearch"));
    setFixedSize(PanelWidth, PanelHeight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(p);

    auto* hint = new QLabel(QStringLiteral("Enter выбрать, Esc отмена"), this);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, Qt::white);
    hint->setPalette(hp);
    m_edit = new SearchEdit(this);
    m_edit->setFixedSize(302, 33);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 2, 5, 5);
    column->setSpacing(2);
    column->addWidget(hint);
    column->addWidget(m_edit);

    connect(m_edit, &SearchEdit::focusLost, this, [this] {
        // Leaving the field slides a shown panel out; a hidden one stays where it is.
        if (isShownOrShowing())
            ToggleSearchPanel(QString());
    });
    connect(m_edit, &SearchEdit::keyReleased, this, [this] {
        // A key in the field first closes an open main menu, then searches with the field's whole
        // current text.
        if (frmMain && !MenuClosed())
            HideMenu();
        SearchList(m_edit->text());
    });
    m_grid->installEventFilter(this);
    arrange();
    raise();
}

void ListSearch::arrange()
{
    // At the hidden rest the right edges line up and the top sits at the grid's bottom. A grid at
    // (0,0) sized 800x500 puts the 312-wide panel at (488, 500).
    move(m_grid->x() + m_grid->width() - width(), m_grid->y() + m_grid->height());
}

bool ListSearch::isShownOrShowing() const
{
    // Hidden means the top sits exactly on the grid's bottom; a panel that is mid-slide counts as
    // shown.
    return y() != m_grid->y() + m_grid->height();
}

void ListSearch::ToggleSearchPanel(const QString& text)
{
    const int bottom = m_grid->y() + m_grid->height();
    int target = bottom;
    // Only a panel resting at its hidden place opens; from any other y, including mid-slide, the
    // target is the hidden place, so a second call hides it. Opening with "а" on a 500-high grid
    // sets the text "А", puts the cursor after it and slides the top to 500 - 64 = 436.
    if (y() == bottom) {
        m_edit->setFocus();
        m_edit->clear();
        m_edit->setText(text.toUpper());
        m_edit->setCursorPosition(static_cast<int>(m_edit->text().size()));
        target = bottom - height();
    }
    // The panel is raised before sliding so it is drawn above the grid while it moves.
    raise();
    AnimateSlide(this, target, true);
}

void ListSearch::SearchList(const QString& text)
{
    const QString q = SearchQuery(CurrentSegment, text);
    if (q.isEmpty())
        return;
    const ResultTablePtr found = ExecuteListQuery(q);
    if (!found || found->rowCount() < 1)
        return;
    bool ok = false;
    // The call reads the id from the first result row, its only column. An unreadable or zero id
    // counts as nothing found.
    const qint64 id = found->toInt64(1, 0, &ok);
    if (!ok || id == 0)
        return;
    // A record outside the open list (the search ignores the list's organisation and mark
    // filters) leaves the current row where it is.
    const int row = m_grid->listModel()->viewRowOfId(id);
    if (row >= 0)
        m_grid->setCurrentViewRow(row);
}

bool ListSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::Resize) {
        // Keep the panel on the grid's bottom right corner, resting hidden or shown as it was.
        const auto* e = static_cast<QResizeEvent*>(event);
        // The old height tells where the panel rested. At oldBottom it was hidden, and at
        // oldBottom minus its height it was shown; either rest is carried to the new bottom. A
        // negative old height puts it hidden. During an animation y is left alone and only x
        // follows the new width.
        const int oldBottom = m_grid->y() + e->oldSize().height();
        const int bottom = m_grid->y() + e->size().height();
        int top = y();
        if (!IsAnimating(this)) {
            if (y() == oldBottom || e->oldSize().height() < 0)
                top = bottom;
            else if (y() == oldBottom - height())
                top = bottom - height();
        }
        move(m_grid->x() + e->size().width() - width(), top);
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace velka
