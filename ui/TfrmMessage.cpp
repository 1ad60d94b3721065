/*
 * Implements one modal, frameless dialog with three stacked pages: a text page for errors and
 * previews, a sign-in form, and a text page with a confirm button. PrepareForm picks the page by
 * message type, sets the title, message, size and locale indicator, and centres the dialog;
 * ShowModalForm then runs it with exec. showEvent fades the dialog in over the gray overlay. Every
 * close goes through fadeOutWith, which fades out, hides the overlay and ends exec with 1 for
 * confirm or successful sign-in and 2 for close. m_closing and m_closeToken are shared by
 * showEvent and fadeOutWith, so a fade that finishes after the dialog was shown again does
 * nothing. Keys reach formKeyDown through an event filter on every child and through
 * keyPressEvent.
 */
#include "TfrmMessage.h"

#include "AppConst.h"
#include "Effects.h"
#include "GrayOut.h"
#include "Locale.h"
#include "MessageBox.h"
#include "SignIn.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QValidator>

namespace velka {

namespace {

const QColor titleColor(0xF0, 0xF0, 0xF0);
const QColor closeColor(0xFF, 0x15, 0x15);
const QColor confirmColor(0x80, 0xFF, 0x00);
const QColor fieldColor(0xFF, 0xFF, 0xF4);
const QColor localeColor(128, 128, 128);
const QColor localeTextColor(255, 255, 225);

// The QPointer becomes null by itself when the dialog it points to is destroyed, so MessageWindow
// never returns a dangling pointer.
QPointer<TfrmMessage>& currentWindow()
{
    static QPointer<TfrmMessage> window;
    return window;
}

// A pixel size, not a point size, keeps text the same height in pixels whatever the screen's dots
// per inch.
QFont pixelFont(const QString& family, int pixels)
{
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}

QFont tahoma(int pixels)
{
    return pixelFont(QStringLiteral("Tahoma"), pixels);
}

// Typing, pasting and dropping all end in upper case; the cursor stays where it was.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Every input is accepted and only changes case. When upper-casing changes the length, the
    // cursor moves by the difference, clamped to the new length: "straße" with the cursor at 6
    // becomes "STRASSE" with the cursor at 7.
    State validate(QString& input, int& pos) const override
    {
        const QString upper = input.toUpper();
        if (upper.size() != input.size()) // a letter such as ß grows into two
            pos = qBound(0, pos + static_cast<int>(upper.size() - input.size()), static_cast<int>(upper.size()));
        input = upper;
        return Acceptable;
    }
};

// Qt takes the password character from the style; this field shows "*".
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // The character code of '*' is returned as the style hint value; every other hint goes to
        // the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A coloured block holding a flat button that fills it.
QPushButton* buttonBlock(QWidget* block, const QString& text, const QFont& font, const QColor& color,
                         const QColor& textColor)
{
    // The block carries the colour, and the button is drawn transparent and borderless on top of
    // it, so the whole block looks and acts as the button.
    SetBackgroundColor(block, color);
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(text, block);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }").arg(textColor.name()));
    layout->addWidget(button);
    return button;
}

QLineEdit* loginField(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedSize(310, 53);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(tahoma(37));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, fieldColor);
    edit->setPalette(pal);
    // The edit becomes the validator's parent and deletes it.
    edit->setValidator(new UpperCaseValidator(edit));
    return edit;
}

QHBoxLayout* loginRow(const QString& caption, QLineEdit* edit, QWidget* parent)
{
    // Stretches on both sides centre the 100-pixel caption and its field as one group.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(caption, parent);
    label->setFont(tahoma(27));
    label->setFixedWidth(100);
    row->addStretch();
    row->addWidget(label);
    row->addWidget(edit);
    row->addStretch();
    return row;
}

QWidget* whitePage(QStackedWidget* pages, const QString& name)
{
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    // Page indices follow the call order in the constructor: tsError 0, tsLogin 1, tsButton 2.
    SetBackgroundColor(page, Qt::white);
    pages->addWidget(page);
    return page;
}

} // namespace

TfrmMessage::TfrmMessage(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    InstallFontFallbacks();
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("Авторизация. ") + AppTitle);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11)); // 8 pt at 96 dots per inch
    SetBackgroundColor(this, titleColor);
    SetAlphaBlend(this, true);
    // The dialog starts fully transparent; showEvent fades it in.
    SetAlpha(this, 0);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Title bar: the title, the layout indicator, the close block.
    pnlTitle = new QWidget(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setFixedHeight(65);
    SetBackgroundColor(pnlTitle, titleColor);
    auto* title = new QHBoxLayout(pnlTitle);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    lblInfo = new QLabel(pnlTitle);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFont(pixelFont(QStringLiteral("Myriad Pro"), 37));
    lblInfo->setContentsMargins(10, 0, 0, 0);
    QPalette infoPalette = lblInfo->palette();
    infoPalette.setColor(QPalette::WindowText, Qt::black);
    lblInfo->setPalette(infoPalette);
    title->addWidget(lblInfo, 1);
    // The indicator shows the text SwitchKeyboardLayout returns whenever a sign-in field gets
    // focus.
    lblLocale = new QLabel(QStringLiteral("РУ"), pnlTitle);
    lblLocale->setObjectName(QStringLiteral("lblLocale"));
    lblLocale->setFixedSize(65, 65);
    lblLocale->setAlignment(Qt::AlignCenter);
    lblLocale->setFont(tahoma(37));
    lblLocale->setToolTip(QStringLiteral("Текущая раскладка"));
    SetBackgroundColor(lblLocale, localeColor);
    QPalette localePalette = lblLocale->palette();
    localePalette.setColor(QPalette::WindowText, localeTextColor);
    lblLocale->setPalette(localePalette);
    title->addWidget(lblLocale);
    pnlClose = new QWidget(pnlTitle);
    pnlClose->setObjectName(QStringLiteral("pnlClose"));
    pnlClose->setFixedWidth(170);
    btnClose = buttonBlock(pnlClose, QStringLiteral("Закрыть"), tahoma(27), closeColor, Qt::white);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    title->addWidget(pnlClose);
    root->addWidget(pnlTitle);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(5, 5, 5, 5);
    pcMessage = new QStackedWidget(this);
    pcMessage->setObjectName(QStringLiteral("pcMessage"));
    body->addWidget(pcMessage);
    root->addLayout(body, 1);

    // Error page.
    tsError = whitePage(pcMessage, QStringLiteral("tsError"));
    auto* errorLayout = new QVBoxLayout(tsError);
    errorLayout->setContentsMargins(20, 20, 20, 20);
    lblError = new QLabel(tsError);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setFont(tahoma(24));
    lblError->setWordWrap(true);
    lblError->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(lblError);

    // Sign-in page.
    tsLogin = whitePage(pcMessage, QStringLiteral("tsLogin"));
    auto* loginLayout = new QVBoxLayout(tsLogin);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    loginLayout->setSpacing(0);
    edtLogin = loginField(tsLogin, QStringLiteral("edtLogin"));
    edtPassword = loginField(tsLogin, QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    loginLayout->addStretch();
    loginLayout->addLayout(loginRow(QStringLiteral("Логин"), edtLogin, tsLogin));
    loginLayout->addSpacing(30);
    loginLayout->addLayout(loginRow(QStringLiteral("Пароль"), edtPassword, tsLogin));
    loginLayout->addStretch();
    pnlLogin = new QWidget(tsLogin);
    pnlLogin->setObjectName(QStringLiteral("pnlLogin"));
    pnlLogin->setFixedHeight(62);
    btnLogin = buttonBlock(pnlLogin, QStringLiteral("Войти"), tahoma(24), confirmColor, Qt::black);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    loginLayout->addWidget(pnlLogin);

    // Text-and-button page.
    tsButton = whitePage(pcMessage, QStringLiteral("tsButton"));
    auto* buttonLayout = new QVBoxLayout(tsButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    lblMessage = new QLabel(tsButton);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setFont(tahoma(24));
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignCenter);
    buttonLayout->addWidget(lblMessage, 1);
    pnlDelete = new QWidget(tsButton);
    pnlDelete->setObjectName(QStringLiteral("pnlDelete"));
    pnlDelete->setFixedHeight(62);
    btnDelete = buttonBlock(pnlDelete, QStringLiteral("Удалить"), tahoma(27), confirmColor, Qt::black);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    buttonLayout->addWidget(pnlDelete);

    connect(btnClose, &QPushButton::clicked, this, &TfrmMessage::btnCloseClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMessage::btnDeleteClick);
    connect(btnLogin, &QPushButton::clicked, this, &TfrmMessage::btnLoginClick);

    // Made last so it is destroyed after the field that uses it.
    auto* starStyle = new StarPasswordStyle;
    starStyle->setParent(this);
    edtPassword->setStyle(starStyle);

    // The window sees every key before its controls, and the title, fields' focus and mouse.
    const auto children = findChildren<QWidget*>();
    // Only widgets that exist at this point get the filter; a child created later is not watched.
    for (QWidget* child : children)
        child->installEventFilter(this);

    // No page's button may act as the dialog's default button on Enter.
    const auto buttons = findChildren<QPushButton*>();
    // With no focus, Enter and Space can never land on a button; Enter is always handled by
    // formKeyDown according to the current page.
    for (QPushButton* b : buttons) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
}

TfrmMessage::~TfrmMessage() = default;

// msgtPreview shows the error page but changes neither its text, nor the size, nor the locale
// indicator; only the title is set, so earlier content stays. The dialog is centred on the primary
// screen's full geometry: a 550×210 error on a 1920×1080 screen is placed at 685, 435.
void TfrmMessage::PrepareForm(TMsgType msgt, const QString& t, const QString& m)
{
    fMsgType = msgt;
    switch (msgt) {
    case msgtError:
    case msgtPreview:
        pcMessage->setCurrentWidget(tsError);
        break;
    case msgtLogin:
        pcMessage->setCurrentWidget(tsLogin);
        break;
    case msgtButton:
        pcMessage->setCurrentWidget(tsButton);
        break;
    }
    lblInfo->setText(t);
    if (msgt == msgtError)
        lblError->setText(m);
    else if (msgt == msgtButton)
        lblMessage->setText(m);

    switch (msgt) {
    case msgtError:
        lblError->setAlignment(Qt::AlignCenter);
        lblLocale->setVisible(false);
        setFixedSize(550, 210);
        break;
    case msgtLogin:
        lblLocale->setVisible(true);
        setFixedSize(500, 360);
        // Both fields are cleared each time the sign-in page is prepared, so earlier input is
        // never shown again.
        edtLogin->clear();
        edtPassword->clear();
        break;
    case msgtButton:
        lblLocale->setVisible(false);
        setFixedSize(500, 280);
        break;
    case msgtPreview:
        break;
    }

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect bounds = screen->geometry();
        move(bounds.left() + (bounds.width() - width()) / 2, bounds.top() + (bounds.height() - height()) / 2);
    }
}

int TfrmMessage::ShowModalForm(TMsgType msgt, const QString& t, const QString& m)
{
    PrepareForm(msgt, t, m);
    // exec returns the value fadeOutWith passes to done: 1 for confirm or successful sign-in, 2
    // for close.
    return exec();
}

void TfrmMessage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The token is bumped so that a fade-out still pending from an earlier showing finds a
    // different token and does not close the dialog that has just reopened.
    m_closing = false;
    ++m_closeToken;
    // Any running fade is stopped and the opacity reset before the new fade-in starts from 0.
    StopEffect(this);
    SetAlpha(this, 0);
    // The overlay appears before raise(), so the dialog ends up above it.
    ShowGrayOut();
    // The overlays were raised as they appeared; this window belongs above them.
    raise();
    activateWindow();
    if (fMsgType == msgtLogin)
        edtLogin->setFocus();
    else
        setFocus();
    AnimateAlpha(this, 255);
    // Activation asked for before the window is on screen can be lost; ask again once it is.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
}

void TfrmMessage::fadeOutWith(int result)
{
    if (m_closing || !isVisible())
        return;
    // One close only: a second click or key while the window fades out changes nothing.
    m_closing = true;
    const quint64 token = ++m_closeToken;
    auto finish = [this, result, token] {
        // A completion is stale if the dialog was shown again since (the token changed) or is
        // already hidden; it then neither hides the overlay nor ends exec a second time.
        if (token != m_closeToken || !isVisible())
            return;
        HideGrayOut();
        done(result);
    };
    if (!AnimateAlpha(this, 0, [finish](QWidget*) { finish(); }))
        // Still invisible (closed before the fade-in's first tick): no fade can run, but the
        // window must still close, later from the event loop like the fade's own end.
        QTimer::singleShot(0, this, finish);
}

void TfrmMessage::btnCloseClick()
{
    // Close, Escape and reject all end with 2; confirm and successful sign-in end with 1.
    fadeOutWith(2);
}

void TfrmMessage::btnDeleteClick()
{
    fadeOutWith(1);
}

void TfrmMessage::btnLoginClick()
{
    // Once a close has started, a sign-in is not attempted again.
    if (m_closing)
        return;
    const QString password = edtPassword->text();
    const QString login = edtLogin->text();
    bool signedIn = false;
    // raised starts true and becomes false only if SignIn returns inside RunGuarded, so a failure
    // there leaves it true. The wait cursor is restored in both cases.
    bool raised = true;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        RunGuarded([&] {
            signedIn = SignIn(login, password);
            raised = false;
        });
        QApplication::restoreOverrideCursor();
    }
    if (raised) // the error was shown; the window stays as it is
        return;
    if (signedIn)
        fadeOutWith(1);
    else
        AnimateShake(this);
}

void TfrmMessage::reject()
{
    // Qt calls reject for Escape and for close requests, so these too fade out and end with 2
    // instead of closing at once.
    btnCloseClick();
}

bool TfrmMessage::formKeyDown(int key, bool autoRepeat)
{
    if (key == Qt::Key_Escape) {
        btnCloseClick();
        return true;
    }
    // Only Escape, Return and keypad Enter are handled; false lets any other key reach the field.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (autoRepeat) // a held Enter starts one sign-in, not one per repeat
        return true;
    QWidget* page = pcMessage->currentWidget();
    if (page == tsError)
        btnCloseClick();
    else if (page == tsButton)
        btnDeleteClick();
    else if (page == tsLogin)
        btnLoginClick();
    // Enter counts as handled even when no page matched, so it never reaches a field or the
    // dialog's default handling.
    return true;
}

void TfrmMessage::keyPressEvent(QKeyEvent* event)
{
    // This covers keys sent to the dialog itself, as when it has focus on the error and button
    // pages.
    if (formKeyDown(event->key(), event->isAutoRepeat()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

bool TfrmMessage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // For children, only the keys formKeyDown handles are consumed; others are typed into the
        // field as usual.
        return formKeyDown(key->key(), key->isAutoRepeat());
    }
    case QEvent::ShortcutOverride: {
        // Escape and Enter belong to the window, not to a field's own shortcuts.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver these keys as plain key presses, which the
            // KeyPress case then handles.
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // The sign-in field switches to the Russian layout and the password field to English. The
        // event is not consumed, so the field still gets focus.
        if (watched == edtLogin)
            lblLocale->setText(SwitchKeyboardLayout(LangRussian));
        else if (watched == edtPassword)
            lblLocale->setText(SwitchKeyboardLayout(LangEnglish));
        break;
    case QEvent::MouseButtonPress:
        // A left press on the title label drags the dialog, except in preview mode, where the
        // press is left to the label.
        if (watched == lblInfo && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            fMsgType != msgtPreview) {
            DragActiveWindow();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

TfrmMessage* MessageWindow()
{
    return currentWindow();
}

void SetMessageWindow(TfrmMessage* window)
{
    currentWindow() = window;
}

} // namespace velka
