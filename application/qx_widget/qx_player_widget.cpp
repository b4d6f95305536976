#include "qx_widget/qx_player_widget.h"

#include "common/qx_icons.h"
#include "common/qx_progress.h"
#include "qx_widget/qx_player_time.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kSliderSteps = 100000;
const QColor kRed(0xFFF44336);

// "assets/images/outdate.png" when the resources carry it, else a drawn stand-in of the same size.
QPixmap outdatePicture()
{
    QPixmap picture(QStringLiteral(":/assets/images/outdate.png"));
    if (!picture.isNull())
        return picture.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap drawn(64, 64);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF9E9E9E), 3));
    p.drawEllipse(QRectF(6, 6, 52, 52));
    qxIcon(QStringLiteral("audiotrack"), QColor(0xFF9E9E9E), 32).paint(&p, QRect(16, 16, 32, 32));
    p.setPen(QPen(kRed, 3));
    p.drawLine(QPointF(14, 50), QPointF(50, 14));
    return drawn;
}

// A slider whose track takes a click as a seek to that point (a plain QSlider moves one page), after which the knob
// is under the pointer and drags on.
class SeekSlider : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            const QPoint at = event->position().toPoint();
            if (!handle.contains(at)) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
                const int span = groove.width() - handle.width();
                const int x = at.x() - groove.x() - handle.width() / 2;
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, qMax(1, span), opt.upsideDown));
            }
        }
        QSlider::mousePressEvent(event);
    }
};
// Why a press found no output, in the user's language, and what to do.
QString outputProblemWords(QX_AudioEngine::OutputProblem problem, const QString &error)
{
    using P = QX_AudioEngine::OutputProblem;
    QString why;
    if (problem == P::NoServer) {
        why = zhEn("无法打开音频输出（没有声音服务器应答）", "the audio output could not be opened (no sound server answers)");
    } else if (problem == P::ServerSilent) {
        why = zhEn("无法打开音频输出（声音服务器没有应答）",
                   "the audio output could not be opened (the sound server does not answer)");
    } else {
        // the sound server's own words (English) in brackets
        const qsizetype open = error.lastIndexOf(QLatin1Char('('));
        const QString detail = open >= 0 && error.endsWith(QLatin1Char(')')) ? error.mid(open + 1).chopped(1) : error;
        why = zhEn("无法打开音频输出（", "the audio output could not be opened (") + detail + zhEn("）", ")");
    }
    return why + QLatin1Char('\n') + zhEn("再按播放键即可重试。", "Press play to try again.");
}

} // namespace

const QList<QPair<QString, double>> &Tovik_PlayerWidget::speeds()
{
    static const QList<QPair<QString, double>> list{{QStringLiteral("0.5X"), 0.5},
                                                    {QStringLiteral("1.0X"), 1.0},
                                                    {QStringLiteral("1.5X"), 1.5},
                                                    {QStringLiteral("2.0X"), 2.0},
                                                    {QStringLiteral("3.0X"), 3.0}};
    return list;
}

Tovik_PlayerWidget::Tovik_PlayerWidget(QX_AudioEngine *player, std::function<void(qint64)> onPositionChanged_,
                                       std::function<void(qint64)> onSliderClick_, bool outdated, QWidget *parent)
    : QWidget(parent), onPositionChanged(std::move(onPositionChanged_)), onSliderClick(std::move(onSliderClick_)),
      m_player(player), m_outdated(outdated)
{
    setObjectName(QStringLiteral("Tovik_PlayerWidget"));
    m_faces = new QStackedLayout(this);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("outdatePicture"));
    picture->setPixmap(outdatePicture());
    picture->setFixedSize(64, 64);
    // no margins around the picture and the spinner: the 160 x 80 player of an audio element has room for them
    auto *pictureBox = new QWidget(this);
    m_pictureLayout = new QHBoxLayout(pictureBox);
    m_pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_pictureLayout->addWidget(picture, 0, Qt::AlignCenter);
    m_faces->addWidget(pictureBox);

    auto *spinnerBox = new QWidget(this);
    m_spinnerLayout = new QHBoxLayout(spinnerBox);
    m_spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinnerLayout->addWidget(new QX_CircularProgress(spinnerBox, 40), 0, Qt::AlignCenter);
    m_faces->addWidget(spinnerBox);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("playerBar"));
    m_bar = bar;
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    m_row = row;
    m_playButton = new QToolButton(bar);
    m_playButton->setObjectName(QStringLiteral("play_button"));
    m_playButton->setAutoRaise(true);
    m_playButton->setIconSize(QSize(24, 24));
    m_playButton->setCursor(Qt::PointingHandCursor);
    connect(m_playButton, &QToolButton::clicked, this, [this]() {
        if (m_state == QX_AudioEngine::State::Playing)
            _pause();
        else
            _play();
    });
    m_speedButton = new QToolButton(bar);
    m_speedButton->setObjectName(QStringLiteral("speedButton"));
    m_speedButton->setAutoRaise(true);
    m_speedButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_speedButton);
    menu->setObjectName(QStringLiteral("speedMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
    for (const auto &[label, rate] : speeds()) {
        QAction *action = menu->addAction(label);
        const QString chosen = label;
        connect(action, &QAction::triggered, this, [this, chosen]() { chooseSpeed(chosen); });
    }
    m_speedButton->setMenu(menu);
    m_timeLabel = new QLabel(bar);
    m_timeLabel->setObjectName(QStringLiteral("timeText"));
    m_notice = new QLabel(bar);
    m_notice->setObjectName(QStringLiteral("outputNotice"));
    m_notice->setFixedSize(16, 16);
    m_notice->hide();
    row->addWidget(m_playButton);
    row->addWidget(m_speedButton);
    row->addWidget(m_notice);
    row->addStretch(1);
    row->addWidget(m_timeLabel);
    row->addSpacing(12);
    column->addLayout(row);
    // in a narrow bar the time text takes a line of its own, right-aligned above the slider
    m_timeRow = new QHBoxLayout;
    m_timeRow->addStretch(1);
    m_timeRow->addSpacing(12);
    column->addLayout(m_timeRow);
    m_slider = new SeekSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("seekSlider"));
    m_slider->setRange(0, kSliderSteps);
    // the arrow keys move a hundredth of the length, page up and down a tenth
    m_slider->setSingleStep(kSliderSteps / 100);
    m_slider->setPageStep(kSliderSteps / 10);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_updatingSlider)
            slideTo(double(v) / kSliderSteps);
    });
    column->addWidget(m_slider);
    m_bottomSpace = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_bottomSpace);
    m_faces->addWidget(bar);
    applyTheme();
    // a new look at once: the bar outlives rebuilds of the view that shows it
    connect(&rootStore(), &RootStore::changed, this, &Tovik_PlayerWidget::applyTheme);

    if (m_player) {
        // 1.-2. the player's state, duration and position as far as it knows them
        m_state = m_player->state();
        if (m_player->isReady())
            m_position = m_player->position();
        if (m_player->duration() > 0)
            m_duration = m_player->duration();
        _initStreams();
    }
    refresh();
}

void Tovik_PlayerWidget::applyTheme()
{
    const auto &c = qx_theme::theme();
    m_bar->setStyleSheet(
        QStringLiteral("#playerBar { border: 1px solid %1; border-radius: 5px; } QLabel { color: %2; }")
            .arg(c.borderColor.name(QColor::HexArgb), c.textColor.name(QColor::HexArgb)));
    // the remaining track in a mid grey of the look: it must stand out on the light grey of a chat bubble too
    const QColor track = isDark() ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 2px; background: %1; }"
                       "QSlider::sub-page:horizontal { height: 2px; background: #F44336; }"
                       "QSlider::handle:horizontal { background: #F44336; width: 12px; height: 12px; margin: -5px 0; "
                       "border-radius: 6px; }")
            .arg(track.name()));
    m_speedButton->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; color: %1; } "
                                                "QToolButton::menu-indicator { image: none; }")
                                     .arg(c.textColor.name()));
    refresh();
}

void Tovik_PlayerWidget::setFaceAlignment(Qt::Alignment alignment)
{
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment place = (horizontal ? horizontal : Qt::AlignHCenter) | Qt::AlignVCenter;
    for (QHBoxLayout *face : {m_pictureLayout, m_spinnerLayout})
        face->setAlignment(face->itemAt(0)->widget(), place);
}

bool Tovik_PlayerWidget::compact() const
{
    return m_timeRow->indexOf(m_timeLabel) >= 0;
}

void Tovik_PlayerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void Tovik_PlayerWidget::arrange()
{
    // one row when the buttons, the longest time text and the margins fit, else the time on a line of its own
    QFont font = m_timeLabel->font();
    font.setPixelSize(13);
    const QString longest = playerTimeText(m_duration.value_or(0), m_duration.value_or(0));
    const int timeWidth = QFontMetrics(font).horizontalAdvance(longest) + 4;
    // the warning sign of a press that found no output takes its room too
    const int notice = m_problemText.isEmpty() ? 0 : m_notice->width() + m_row->spacing();
    const int oneRow = 8 + m_playButton->sizeHint().width() + m_speedButton->sizeHint().width() + notice + timeWidth +
                       12 + 8 + 2 * m_row->spacing();
    const bool narrow = width() < oneRow;
    if (narrow == compact())
        return;
    if (narrow) {
        font.setPixelSize(12);
        m_row->removeWidget(m_timeLabel);
        m_timeRow->insertWidget(1, m_timeLabel);
        m_bottomSpace->changeSize(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
    } else {
        m_timeRow->removeWidget(m_timeLabel);
        m_row->insertWidget(m_row->count() - 1, m_timeLabel);
        m_bottomSpace->changeSize(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    m_timeLabel->setFont(font);
    m_bar->layout()->invalidate();
}

void Tovik_PlayerWidget::_initStreams()
{
    connect(m_player, &QX_AudioEngine::durationChanged, this, [this](qint64 d) {
        if (d > 0)
            m_duration = d;
        refresh();
    });
    connect(m_player, &QX_AudioEngine::ready, this, [this]() {
        if (!m_position)
            m_position = m_player->position();
        refresh();
    });
    connect(m_player, &QX_AudioEngine::positionChanged, this, [this](qint64 p) {
        storePosition(p);
        if (onPositionChanged)
            onPositionChanged(p);
    });
    connect(m_player, &QX_AudioEngine::playbackCompleted, this, [this]() {
        m_state = QX_AudioEngine::State::Stopped;
        m_position = 0;
        refresh();
    });
    connect(m_player, &QX_AudioEngine::stateChanged, this, [this](QX_AudioEngine::State state) {
        m_state = state;
        if (state == QX_AudioEngine::State::Playing && !m_player->isStarting())
            clearProblem(); // it plays: what kept it from playing is past
        refresh();
    });
    // a ready player that fails (its download cut off, its file damaged further on) shows it, never a button that
    // does nothing: the picture of a failed player, the reason over it (a file that cannot be read is shown by the
    // bar's owner)
    connect(m_player, &QX_AudioEngine::errorOccurred, this, [this](const QString &error) {
        if (!m_player->isReady())
            return;
        setToolTip(error);
        setOutdated(true);
    });
    // a press that found no output: the file is fine, the bar stays and the next press tries again
    connect(m_player, &QX_AudioEngine::outputUnavailable, this,
            [this](QX_AudioEngine::OutputProblem problem, const QString &error) {
                m_problemText = outputProblemWords(problem, error);
                setToolTip(m_problemText);
                refresh();
            });
    connect(m_player, &QX_AudioEngine::startingChanged, this, [this](bool starting) {
        m_starting = starting;
        if (starting)
            clearProblem();
        refresh();
    });
}

void Tovik_PlayerWidget::clearProblem()
{
    if (m_problemText.isEmpty())
        return;
    m_problemText.clear();
    setToolTip({});
}

void Tovik_PlayerWidget::storePosition(qint64 ms)
{
    m_position = ms;
    refresh();
}

void Tovik_PlayerWidget::setOutdated(bool outdated)
{
    m_outdated = outdated;
    refresh();
}

Tovik_PlayerWidget::Face Tovik_PlayerWidget::face() const
{
    if (m_outdated)
        return Face::Outdated;
    if (!m_position)
        return Face::Waiting;
    return Face::Bar;
}

QString Tovik_PlayerWidget::timeText() const
{
    return playerTimeText(m_position, m_duration);
}

double Tovik_PlayerWidget::sliderValue() const
{
    return playerSliderValue(m_position, m_duration);
}

void Tovik_PlayerWidget::refresh()
{
    m_faces->setCurrentIndex(int(face()));
    const auto &c = qx_theme::theme();
    const bool playing = m_state == QX_AudioEngine::State::Playing;
    // a press waiting for its output: a clock, and a press on it pauses as on the pause icon
    m_playButton->setIcon(m_starting ? qxIcon(QStringLiteral("schedule"), c.textColor)
                          : playing  ? qxIcon(QStringLiteral("pause"), c.textColor)
                                     : qxIcon(QStringLiteral("play"), kRed));
    m_playButton->setToolTip(m_starting ? zhEn("正在打开音频输出…", "Opening the audio output…") : QString());
    m_playButton->setProperty("showsPause", playing);
    if (m_notice->isHidden() != m_problemText.isEmpty()) {
        m_notice->setVisible(!m_problemText.isEmpty());
        arrange();
    }
    if (!m_problemText.isEmpty()) {
        m_notice->setPixmap(qxIcon(QStringLiteral("warning"), QColor(0xFFFF9800)).pixmap(16, 16));
        m_notice->setToolTip(m_problemText);
    }
    m_speedButton->setText(m_speedText);
    m_timeLabel->setText(timeText());
    if (m_duration != m_arrangedFor) {
        m_arrangedFor = m_duration;
        arrange();
    }
    m_updatingSlider = true;
    m_slider->setValue(qRound(sliderValue() * kSliderSteps));
    m_updatingSlider = false;
}

void Tovik_PlayerWidget::chooseSpeed(const QString &label)
{
    for (const auto &[name, rate] : speeds()) {
        if (name != label)
            continue;
        if (m_player)
            m_player->setPlaybackRate(rate);
        m_speedText = name;
        refresh();
        return;
    }
}

void Tovik_PlayerWidget::slideTo(double value)
{
    if (!m_duration || !m_player)
        return;
    const qint64 target = playerSeekTarget(value, *m_duration);
    m_player->setPosition(target);
    if (onSliderClick)
        onSliderClick(target);
}

void Tovik_PlayerWidget::_play()
{
    if (!m_player)
        return;
    clearProblem();
    m_player->play();
    m_state = m_player->state();
    refresh();
}

void Tovik_PlayerWidget::_pause()
{
    if (!m_player)
        return;
    m_player->pause();
    m_state = m_player->state();
    refresh();
}
