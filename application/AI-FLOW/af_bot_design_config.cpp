/*
 * Builds and runs the form that edits one bot, and sends it to the service. Field and switch
 * signals write each edit into m_form, and setState then pushes that state back into the ticks,
 * areas and lists; the text fields take their text only once, in build. Dialogs and uploads finish
 * later, so their callbacks and coroutines check a QPointer to the form before touching it. A save
 * merges m_form with the shared bot map, waits for the reply, and hands the saved body to onSaved
 * the first time a new bot is stored. The constructor must fill m_form before build, and build
 * must come before applyTheme and setState, which use its widgets.
 */
#include "AI-FLOW/af_bot_design_config.h"

#include "AI-FLOW/af_bots.h"
#include "client/qx_api.h"
#include "common/qx_add_actions.h"
#include "common/qx_common.h"
#include "common/qx_file_picker.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr int kLogoSize = 64;
constexpr int kFileRingSize = 40;
constexpr int kRowHeight = 25; // a list box grows by this per item
constexpr int kListBase = 50;  // and starts at this
constexpr int kSaveSize = 56;
constexpr int kFieldText = 14;

// The fixed height of an area that holds a string list: an empty list gives 50 pixels, three items
// give 25 * 3 + 50 = 125. setState applies it again whenever the lists may have changed.
int listBoxHeight(qsizetype items)
{
    return kRowHeight * int(items) + kListBase;
}

// Multi-line fields show three lines.
int threeLines(const QWidget *w)
{
    // Measured from the widget's current font, so the font has to be set before the call. With a
    // line spacing of 18 pixels the field becomes 18 * 3 + 14 = 68 high.
    return QFontMetrics(w->font()).lineSpacing() * 3 + 14;
}
} // namespace

// ---- BotDesignerSwitch -------------------------------------------------------------------------------------------

BotDesignerSwitch::BotDesignerSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // The switch never stretches with its layout. The thumb positions in paintEvent are worked out
    // from this 40 by 22 size.
    setFixedSize(sizeHint());
}

// Draws the whole switch by hand from the checked, enabled and dark states. The colours are read
// at each paint and none is stored, so a repaint is enough to pick up another look.
void BotDesignerSwitch::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    // At 40 by 22 the track is 38 wide and 16 high, inset 3 pixels above and below. The thumb is
    // taller and stands out over it, and the corner radius of 8 makes the ends half circles.
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    // the kit switch's colours (QX_Switch), as every switch of the workspace; in the dark look the palette's border
    // grey and a thumb of the ground's colour are lost on the near-black ground: a lighter track and a light thumb
    const bool dark = isDark();
    const QColor offTrack = dark ? QColor(0x80, 0x80, 0x86) : c.borderColor;
    const QColor trackColor = isChecked() ? QColor(0x21, 0x96, 0xF3) : offTrack;
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 2;
    // The thumb is 22 - 2 = 20 pixels across: its left edge is at 1 when off and at 40 - 20 - 1 =
    // 19 when on, which leaves one pixel free on either side.
    const QRectF thumb(isChecked() ? width() - d - 1 : 1, 1, d, d);
    p.setBrush(isChecked() || dark ? QColor(Qt::white) : c.backgroundColor);
    // In the dark look the thumb keeps the grey of the off track as its outline even when the
    // switch is on.
    p.setPen(QPen(dark ? offTrack : c.borderColor, 1));
    p.drawEllipse(thumb);
}

// ---- Tovik_BotDesignerConfig -------------------------------------------------------------------------------------

Tovik_BotDesignerConfig::Tovik_BotDesignerConfig(Tovik_API *api, Json *bot, std::function<void(Json)> onSaved_,
                                                 QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot), onSaved(std::move(onSaved_))
{
    setObjectName(QStringLiteral("Tovik_BotDesignerConfig"));
    // Decided once, before anything is edited. The flag stays set until a save brings back an id,
    // and it is what makes saveBots call onSaved.
    m_newBot = !m_bot->is_object() || m_bot->empty();
    if (!m_newBot)
        m_form = BotFormState::fromBot(*m_bot);
    // The text fields take their first text from m_form here and setState does not fill them
    // later, so the bot's values have to be loaded by now.
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_BotDesignerConfig::applyTheme);
    applyTheme();
    // The lists were drawn by applyTheme while their controllers were still empty; this call gives
    // them their items and sets the ticks and the visible areas.
    setState();
}

// Creates the widgets once, in the order they appear on the page, and connects them to m_form.
// Colours that depend on the look are mostly left to applyTheme, and ticks and visibility to
// setState.
void Tovik_BotDesignerConfig::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("botFormScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("botFormColumn"));
    auto *col = new QVBoxLayout(m_column);
    // The bottom margin is 16 + 56 = 72 pixels, so the last row can be scrolled clear of the save
    // button that floats over the corner.
    col->setContentsMargins(16, 16, 16, 16 + kSaveSize);
    col->setSpacing(10);

    // logo: the ring while it uploads, else the add icon (no logo yet) or the logo; a tap picks a new one
    m_logoStack = new QStackedWidget(m_column);
    m_logoStack->setObjectName(QStringLiteral("botLogoArea"));
    m_logoStack->setFixedSize(kLogoSize, kLogoSize);
    m_logoRing = new QX_ProgressRing(m_logoStack, kLogoSize);
    m_logoRing->setObjectName(QStringLiteral("botLogoRing"));
    QPointer<Tovik_BotDesignerConfig> self(this);
    const auto pickLogo = [self]() {
        if (self)
            self->uploadlogo();
    };
    m_logoAdd = new QX_IconButton(kLogoSize, kLogoSize, QIcon(), pickLogo, m_logoStack);
    m_logoAdd->setObjectName(QStringLiteral("botLogoAdd"));
    m_logoImage = new QX_NetworkImage(QSize(kLogoSize, kLogoSize), m_logoStack);
    m_logoImage->setObjectName(QStringLiteral("botLogo"));
    m_logoImage->setCircular(true);
    m_logoImage->setCursor(Qt::PointingHandCursor);
    // The image has no click callback like the add button's; eventFilter turns a left click on it
    // into the same logo upload.
    m_logoImage->installEventFilter(this);
    m_logoStack->addWidget(m_logoRing);
    m_logoStack->addWidget(m_logoAdd);
    m_logoStack->addWidget(m_logoImage);
    col->addWidget(m_logoStack, 0, Qt::AlignHCenter);

    // the captioned fields
    const auto caption = [this](const QString &text, QWidget *parent) {
        auto *label = new QLabel(text, parent);
        label->setFont(qxPixelFont(12));
        // Kept so that applyTheme can recolour the captions, whose style sheet carries a fixed
        // colour.
        m_labels << label;
        return label;
    };
    const auto lineField = [&](const QString &label, const QString &value, const QString &name) {
        col->addWidget(caption(label, m_column));
        auto *field = new QLineEdit(value, m_column);
        field->setObjectName(name);
        field->setFont(qxPixelFont(kFieldText));
        qx_style::applyField(field);
        // a long value opens at its start, as it reads (the field would show the end, where the cursor is)
        field->setCursorPosition(0);
        col->addWidget(field);
        return field;
    };
    const auto textField = [&](QWidget *parent, QVBoxLayout *into, const QString &label, const QString &value,
                               const QString &name) {
        into->addWidget(caption(label, parent));
        auto *field = new QPlainTextEdit(value, parent);
        field->setObjectName(name);
        field->setFont(qxPixelFont(kFieldText));
        // Comes after setFont, because threeLines measures the font the field has at that moment.
        field->setFixedHeight(threeLines(field));
        qx_style::applyField(field);
        into->addWidget(field);
        return field;
    };
    m_name = lineField(QStringLiteral("名称"), m_form.name, QStringLiteral("botName"));
    m_description = lineField(QStringLiteral("描述"), m_form.description, QStringLiteral("botDescription"));
    m_instructions =
        textField(m_column, col, QStringLiteral("角色设定"), m_form.instructions, QStringLiteral("botInstructions"));
    // Connected after the fields got their first text, so filling them does not write back. Typing
    // changes only m_form and needs no setState, as nothing else on the form depends on these
    // texts.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &t) { m_form.name = t; });
    connect(m_description, &QLineEdit::textChanged, this, [this](const QString &t) { m_form.description = t; });
    connect(m_instructions, &QPlainTextEdit::textChanged, this,
            [this]() { m_form.instructions = m_instructions->toPlainText(); });

    // The member pointer names the flag in m_form that the box controls, so one handler serves all
    // the boxes. It stores the new value first and then redraws, since setState reads the flag to
    // show or hide the area below the box.
    const auto checkBox = [&](const QString &label, const QString &name, bool BotFormState::*flag) {
        auto *box = new QCheckBox(label, m_column);
        box->setObjectName(name);
        box->setFont(qxPixelFont(kFieldText));
        qx_style::applyCheckBox(box);
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            m_form.*flag = on;
            setState();
        });
        col->addWidget(box);
        return box;
    };
    // Makes a container in the column for what belongs to a check box, so that setState can show
    // or hide it as a whole.
    const auto area = [&](const QString &name) {
        auto *w = new QWidget(m_column);
        w->setObjectName(name);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        col->addWidget(w);
        return w;
    };

    m_startersBox = checkBox(QStringLiteral("设置开场白"), QStringLiteral("botStartersBox"), &BotFormState::startersOn);
    m_startersArea = area(QStringLiteral("botStartersArea"));
    m_starters = textField(m_startersArea, static_cast<QVBoxLayout *>(m_startersArea->layout()),
                           QStringLiteral("开场白"), m_form.starters, QStringLiteral("botStarters"));
    connect(m_starters, &QPlainTextEdit::textChanged, this, [this]() { m_form.starters = m_starters->toPlainText(); });

    m_suggestionsBox =
        checkBox(QStringLiteral("预设问题"), QStringLiteral("botSuggestionsBox"), &BotFormState::suggestionsOn);
    m_suggestionArea = area(QStringLiteral("botSuggestionArea"));
    // The list view reads its items from the controller, which setState refills from m_form. The
    // callbacks change m_form and never the controller, otherwise the next setState would
    // overwrite the change.
    m_suggestionList = new StringListView(
        &m_suggestionController, QStringLiteral("开场白建议"), [this]() { addSuggestion(); },
        [this](const QString &t) { editSuggestion(t); }, [this](const QString &t) { deleteSuggestion(t); },
        m_suggestionArea);
    m_suggestionArea->layout()->addWidget(m_suggestionList);
    // The area has a fixed height that can exceed what the list needs; this spacer can take up the
    // rest below it.
    m_suggestionArea->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_knowledgeBox =
        checkBox(QStringLiteral("使用知识库"), QStringLiteral("botKnowledgeBox"), &BotFormState::knowledgeOn);
    m_fileArea = area(QStringLiteral("botFileArea"));
    // the ring while a file uploads, else the list: one or the other is shown (in a stack, the ring's taller page
    // held the empty list's add button lower than those of the other lists)
    m_fileRingBox = new QWidget(m_fileArea);
    auto *ringBox = m_fileRingBox;
    auto *ringLayout = new QHBoxLayout(ringBox);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    m_fileRing = new QX_ProgressRing(ringBox, kFileRingSize);
    m_fileRing->setObjectName(QStringLiteral("botFileRing"));
    m_fileRing->setTextVisible(false);
    ringLayout->addWidget(m_fileRing, 0, Qt::AlignCenter);
    // The empty callback stands where the suggestions list passes its edit function: a file can be
    // added or deleted here, but not renamed.
    m_fileList = new StringListView(
        &m_fileController, QStringLiteral("文件"),
        [self]() {
            if (self)
                self->uploadfile();
        },
        {}, [this](const QString &t) { deleteFile(t); }, m_fileArea);
    m_fileArea->layout()->addWidget(ringBox);
    m_fileArea->layout()->addWidget(m_fileList);
    m_fileArea->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_webSearchBox =
        checkBox(QStringLiteral("使用联网搜索"), QStringLiteral("botWebSearchBox"), &BotFormState::webSearchOn);
    m_codeBox = checkBox(QStringLiteral("使用代码解释器"), QStringLiteral("botCodeInterpreterBox"),
                         &BotFormState::codeInterpreterOn);
    m_toolsBox = checkBox(QStringLiteral("使用工具"), QStringLiteral("botToolsBox"), &BotFormState::toolsOn);
    m_toolArea = area(QStringLiteral("botToolArea"));
    m_toolList = new StringListView(
        &m_actionController, QStringLiteral("工具"), [this]() { addAction(); }, {},
        [this](const QString &t) { deleteAction(t); }, m_toolArea);
    m_toolArea->layout()->addWidget(m_toolList);
    m_toolArea->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // publication: "发布", then "公开" (only while published)
    auto *switches = new QHBoxLayout;
    switches->setSpacing(8);
    const auto switchLabel = [&](const QString &text) {
        auto *label = new QLabel(text, m_column);
        label->setFont(qxPixelFont(kFieldText));
        m_labels << label;
        switches->addWidget(label);
    };
    switchLabel(QStringLiteral("发布"));
    m_publish = new BotDesignerSwitch(m_column);
    m_publish->setObjectName(QStringLiteral("botPublishSwitch"));
    switches->addWidget(m_publish);
    switches->addSpacing(16);
    switchLabel(QStringLiteral("公开"));
    m_share = new BotDesignerSwitch(m_column);
    m_share->setObjectName(QStringLiteral("botShareSwitch"));
    switches->addWidget(m_share);
    switches->addStretch(1);
    col->addLayout(switches);
    col->addStretch(1);
    // Goes through setState because the publication state also decides whether the share switch is
    // enabled, and both switches are then set again from m_form.
    connect(m_publish, &QAbstractButton::toggled, this, [this](bool on) {
        m_form.setPublished(on);
        setState();
    });
    connect(m_share, &QAbstractButton::toggled, this, [this](bool on) {
        m_form.setShared(on);
        setState();
    });

    // The column was created without a parent; from here the scroll area owns and deletes it.
    m_scroll->setWidget(m_column);

    // the floating save button
    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("botSaveButton"));
    m_save->setToolTip(QStringLiteral("保存"));
    m_save->setFixedSize(kSaveSize, kSaveSize);
    m_save->setIconSize(QSize(24, 24));
    m_save->setCursor(Qt::PointingHandCursor);
    connect(m_save, &QToolButton::clicked, this, &Tovik_BotDesignerConfig::startSave);
    placeSaveButton();
}

// Runs once from the constructor and again at each change of the root store, so everything here
// must bear being repeated: it only sets styles and icons and creates no widgets.
void Tovik_BotDesignerConfig::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    m_scroll->setStyleSheet(qx_style::scrollArea());
    qx_style::applyScrollBars(m_scroll);
    for (QLabel *label : m_labels)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    m_logoAdd->setIcon(qxIcon(QStringLiteral("add"), c.textColor, kLogoSize));
    // a logo that cannot be loaded shows what the bot's card shows then, never an empty spot
    m_logoImage->setFailureIcon(qxIcon(QStringLiteral("image"), c.menuIconColor, kLogoSize), kLogoSize);
    m_save->setIcon(qxIcon(QStringLiteral("save"), QColor(Qt::white), 24));
    // A radius of 56 / 2 = 28 turns the square button into a circle.
    m_save->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(c.progressColor.name())
                              .arg(kSaveSize / 2)
                              .arg(c.progressColor.darker(115).name()));
    // the list views take their icon colours when they draw their rows
    m_suggestionList->refresh();
    m_fileList->refresh();
    m_toolList->refresh();
    update();
}

QString Tovik_BotDesignerConfig::logoUrl() const
{
    const QString logo = jStr(*m_bot, "logo");
    // Gives an empty address when the bot has no logo or the API object has gone, since botLogoUrl
    // needs both.
    return logo.isEmpty() || !m_api ? QString() : botLogoUrl(*m_api, logo);
}

// Copies the state into the widgets in one pass and reads nothing back from them, so it can be
// called after any change, even one that altered nothing. It leaves the text fields alone, which
// keeps the cursor in place while the user types.
void Tovik_BotDesignerConfig::setState()
{
    // logo
    if (m_logoUploading) {
        // The upload is tested first, so the ring also covers an existing logo while its
        // replacement is on the way.
        m_logoRing->setValue(m_logoFraction);
        m_logoStack->setCurrentWidget(m_logoRing);
    } else if (!m_bot->contains("logo")) {
        m_logoStack->setCurrentWidget(m_logoAdd);
    } else {
        m_logoImage->setUrl(logoUrl());
        m_logoStack->setCurrentWidget(m_logoImage);
    }

    const auto tick = [](QAbstractButton *box, bool on) {
        // Without the blocker setChecked would emit toggled, whose handlers write to m_form and
        // call setState again from inside this pass.
        QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    tick(m_startersBox, m_form.startersOn);
    tick(m_suggestionsBox, m_form.suggestionsOn);
    tick(m_knowledgeBox, m_form.knowledgeOn);
    tick(m_webSearchBox, m_form.webSearchOn);
    tick(m_codeBox, m_form.codeInterpreterOn);
    tick(m_toolsBox, m_form.toolsOn);
    tick(m_publish, m_form.isPublished());
    tick(m_share, m_form.isShared());
    // Sharing has a meaning only for a published bot, so the switch is dimmed and dead while
    // publicationType is empty.
    m_share->setEnabled(!m_form.publicationType.isEmpty());

    m_startersArea->setVisible(m_form.startersOn);

    m_suggestionController.value = m_form.suggestions;
    m_suggestionList->refresh();
    // The height follows the item count at every pass: two suggestions give 25 * 2 + 50 = 100
    // pixels, and deleting one brings it to 75.
    m_suggestionArea->setFixedHeight(listBoxHeight(m_form.suggestions.size()));
    m_suggestionArea->setVisible(m_form.suggestionsOn);

    m_fileController.value = m_form.fileNames;
    m_fileList->refresh();
    if (m_fileUploading) {
        m_fileRing->setValue(m_fileFraction);
        // The list is hidden during an upload, so the area shrinks to the base 50 pixels, enough
        // for the ring of 40, whatever the number of files.
        m_fileArea->setFixedHeight(kListBase);
    } else {
        m_fileArea->setFixedHeight(listBoxHeight(m_form.fileNames.size()));
    }
    m_fileRingBox->setVisible(m_fileUploading);
    m_fileList->setVisible(!m_fileUploading);
    m_fileArea->setVisible(m_form.knowledgeOn);

    m_actionController.value = m_form.actionLabels;
    m_toolList->refresh();
    m_toolArea->setFixedHeight(listBoxHeight(m_form.actionLabels.size()));
    m_toolArea->setVisible(m_form.toolsOn);
}

void Tovik_BotDesignerConfig::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSaveButton();
}

void Tovik_BotDesignerConfig::placeSaveButton()
{
    // The pointer is null until build has made the button, and a resize needs no placing before
    // that.
    if (!m_save)
        return;
    // Keeps 16 pixels to the right and bottom edges: in a form of 500 by 700 the button goes to x
    // = 500 - 56 - 16 = 428 and y = 628. It is outside the layout, so each resize must move it,
    // and raise keeps it above the scroll area.
    m_save->move(width() - kSaveSize - 16, height() - kSaveSize - 16);
    m_save->raise();
}

bool Tovik_BotDesignerConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_logoImage && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Acts on the release and only inside the image, so a press that is dragged off it starts
        // no upload. Other buttons and events pass on to the base class.
        if (mouse->button() == Qt::LeftButton && m_logoImage->rect().contains(mouse->position().toPoint())) {
            uploadlogo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- suggestions ---------------------------------------------------------------------------------------------------

void Tovik_BotDesignerConfig::addSuggestion()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    InputMessage(
        QStringLiteral("添加开场白建议"), QString(),
        [self](bool confirmed, const QString &text) {
            // The answer may come after the form has closed, hence the check of self first. The
            // redraw happens only if addSuggestion returns true.
            if (self && confirmed && self->m_form.addSuggestion(text))
                self->setState();
        },
        this);
}

void Tovik_BotDesignerConfig::editSuggestion(const QString &old)
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    InputMessage(
        QStringLiteral("添加开场白建议"), old,
        [self, old](bool confirmed, const QString &text) {
            if (self && confirmed && self->m_form.editSuggestion(old, text))
                self->setState();
        },
        this);
}

void Tovik_BotDesignerConfig::deleteSuggestion(const QString &text)
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    ShowMessage(
        QStringLiteral("确认"), QStringLiteral("是否确定删除开场白建议-") + text, true,
        [self, text](MessageResult result) {
            // Only the result 1 removes the suggestion; with any other answer m_form stays as it
            // was.
            if (self && result == 1 && self->m_form.removeSuggestion(text))
                self->setState();
        },
        this);
}

// ---- knowledge files -----------------------------------------------------------------------------------------------

QCoro::Task<Json> Tovik_BotDesignerConfig::pickAndUpload(QStringList extensions, bool Tovik_BotDesignerConfig::*running,
                                                         double Tovik_BotDesignerConfig::*fraction)
{
    // Shared by the logo and file uploads, each with its own pair of members, so one of each can
    // run at the same time. The extensions are taken by value, since a reference could dangle once
    // the coroutine has suspended.
    QPointer<Tovik_BotDesignerConfig> self(this);
    if (this->*running)
        co_return Json::object();
    const QString title = zhEn("选择文件", "Select File");
    const QStringList filters = QX_FilePicker::kindFilters(extensions);
    QCoro::Task<QString> pick = QX_FilePicker::openFile(this, title, filters);
    const QString path = co_await pick;
    // Everything is checked again because time has passed in the picker: the form may have closed,
    // the user may have cancelled, or a second picker for the same target may have started its
    // upload first.
    if (!self || path.isEmpty() || this->*running || !m_api)
        co_return Json::object();
    // Set before setState, which shows the ring only while the flag is on; the fraction restarts
    // at 0 so the ring does not open at the last upload's value.
    this->*running = true;
    this->*fraction = 0;
    setState();
    // Called while the upload runs, possibly after the form has closed. The member pointer decides
    // which of the two rings moves.
    const auto onProgress = [self, fraction](double value) {
        if (!self)
            return;
        self.data()->*fraction = value;
        self->setState();
    };
    // the picked file's own name goes to the service; the stored name comes back in the reply
    const QString name = QFileInfo(path).fileName();
    QCoro::Task<Json> upload = m_api->botuploadfile(name, path, onProgress);
    Json reply = co_await upload;
    if (!self)
        co_return Json::object();
    // Cleared for success and failure alike, but without a redraw: the caller calls setState after
    // it has stored the reply, so the ring and the new content change places together.
    this->*running = false;
    if (!reply.is_object() || reply.empty()) {
        ShowFailureToast(zhEn("上传文件失败", "File upload failed"), this);
        // Any unusable reply becomes an empty map, so the callers need to test only for empty.
        reply = Json::object();
    }
    co_return reply;
}

QCoro::Task<> Tovik_BotDesignerConfig::uploadfile()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    const QStringList types{QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("pptx")};
    QCoro::Task<Json> upload =
        pickAndUpload(types, &Tovik_BotDesignerConfig::m_fileUploading, &Tovik_BotDesignerConfig::m_fileFraction);
    const Json reply = co_await upload;
    if (!self)
        co_return;
    if (!reply.empty())
        m_form.addFile(reply);
    // Also needed after a failed upload, because the ring stays on show until a redraw finds the
    // flag cleared.
    setState();
}

void Tovik_BotDesignerConfig::deleteFile(const QString &name)
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    ShowMessage(
        QStringLiteral("确认"), QStringLiteral("是否删除文件-") + name, true,
        [self, name](MessageResult result) {
            if (self && result == 1 && self->m_form.removeFile(name))
                self->setState();
        },
        this);
}

// ---- logo ------------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_BotDesignerConfig::uploadlogo()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    const QStringList types{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp"), QStringLiteral("gif"),
                            QStringLiteral("bmp")};
    QCoro::Task<Json> upload =
        pickAndUpload(types, &Tovik_BotDesignerConfig::m_logoUploading, &Tovik_BotDesignerConfig::m_logoFraction);
    const Json reply = co_await upload;
    if (!self)
        co_return;
    if (!reply.empty()) {
        // Only the last part of the stored path is kept: "data/files/a1.png" becomes
        // "/botfile/a1.png". It goes straight into the bot map, and saveBody, which starts from
        // that map, carries it to the service at the next save.
        const QStringList parts = jStr(reply, "file_path").split(QLatin1Char('/'));
        if (!parts.isEmpty())
            (*m_bot)["logo"] = toStd(QStringLiteral("/botfile/") + parts.last());
    }
    setState();
}

// ---- tools -------------------------------------------------------------------------------------------------------

QCoro::Task<Json> Tovik_BotDesignerConfig::editActions()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    QX_OverlayDialog *dialog =
        makeFormDialog(QStringLiteral("selectActionsDialog"), zhEn("选择工具", "Select Tools"), this, false);
    auto *picker = new Tovik_Select_Actions(m_api, dialog->panel());
    dialog->panelLayout()->addWidget(picker);
    // Shared by this coroutine and the picker's callback. It starts as an empty map, which is what
    // the caller gets if the dialog closes without a choice.
    auto chosen = std::make_shared<Json>(Json::object());
    QPointer<QX_OverlayDialog> guard(dialog);
    // The choice is stored before the dialog closes, because closing it ends the wait below and
    // the result is read right after.
    picker->onClose = [chosen, guard](Json result) {
        *chosen = std::move(result);
        if (guard)
            guard->closeWithResult(true);
    };
    dialog->open();
    QCoro::Task<QVariant> closed = dialog->result();
    co_await closed;
    // After the wait only local data is read, not the form, which may have gone by now;
    // runAddAction makes that check before it uses the result.
    Json result = *chosen;
    co_return result;
}

void Tovik_BotDesignerConfig::addAction()
{
    // The list view wants a plain callback, so the task is dropped here; a QCoro task starts at
    // once and runs on without its handle.
    runAddAction();
}

QCoro::Task<> Tovik_BotDesignerConfig::runAddAction()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    QCoro::Task<Json> pick = editActions();
    const Json picked = co_await pick;
    if (!self)
        co_return;
    // A picker closed without a choice hands over an empty map, and the form is redrawn only when
    // addAction returns true.
    if (m_form.addAction(picked))
        setState();
}

void Tovik_BotDesignerConfig::deleteAction(const QString &label)
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    ShowMessage(
        QStringLiteral("确认"), QStringLiteral("是否删除工具-") + label, true,
        [self, label](MessageResult result) {
            if (self && result == 1 && self->m_form.removeAction(label))
                self->setState();
        },
        this);
}

// ---- save --------------------------------------------------------------------------------------------------------

void Tovik_BotDesignerConfig::startSave()
{
    // Returns at the first wait inside saveBots, not when the save is done. Whether a save may
    // start at all is decided in there.
    saveBots();
    setState();
}

QCoro::Task<> Tovik_BotDesignerConfig::saveBots()
{
    QPointer<Tovik_BotDesignerConfig> self(this);
    // a second press while a save runs would create a new bot twice
    if (m_saving || !m_api)
        co_return;
    // Set before the first wait, so a press that arrives during the request already finds it.
    m_saving = true;
    // A snapshot of the form at this moment: what the user types while the request runs stays in
    // m_form and goes out with the next save.
    Json body = m_form.saveBody(*m_bot);
    QCoro::Task<Json> update = m_api->updatebot(body);
    const Json reply = co_await update;
    if (!self)
        co_return;
    // A reply counts as success only if it is a non-empty map whose result is true. On failure the
    // flag is lifted at once so the user can try again, and the edits are still in m_form.
    if (!reply.is_object() || reply.empty() || !jBool(reply, "result")) {
        m_saving = false;
        ShowFailureToast(zhEn("保存BOT失败", "Failed to save bot"), this);
        co_return;
    }
    ShowToast(zhEn("保存BOT成功", "Bot saved successfully"), this);
    const Json *id = jFind(reply, "id");
    if (m_newBot && id && id->is_number_integer()) {
        (*m_bot)["id"] = *id;
        // The id goes into the body too, since onSaved receives only the body. The designer then
        // copies its keys into the bot map, so a later save carries the id and updates this bot.
        body["id"] = *id;
        m_newBot = false;
        if (onSaved)
            onSaved(body);
    }
    // the save ends once the bot lists show it
    Tovik_API *api = m_api;
    const QString ownBots;
    QCoro::Task<Loaded> reload = api->getbotlist(ownBots);
    co_await reload;
    // The form may have closed during the reload. Until this point further presses of the save
    // button are ignored, even though the success message has already been shown.
    if (self)
        m_saving = false;
}
