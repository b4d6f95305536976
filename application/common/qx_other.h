#pragma once
#include <QCoroTask>
#include <QSizeF>

class AppView;

// Desktop window set-up: asks the window manager for 1920 x 1080, centred, transparent background, shown in the
// task bar and a normal title bar; once the window is ready it is shown, focused and, unless the view was already at
// least 1920 x 1080 before the set-up, maximised. Completes once the options have been handed over.
QCoro::Task<> windows_initialized(AppView *view);

// The maximise rule on its own: a view smaller than 1920 x 1080 in either direction is maximised.
bool windowNeedsMaximise(QSizeF viewSizeBeforeSetup);

// "1600.0px x 1200.0px"
QString formatScreenResolution(QSizeF size);

// ---- downloads and text fetch ----------------------------------------------------------------------------------

// Asks where to save (the save dialog "Save", proposing a safe form of defaultName) and downloads the URL there with
// an HTTP client of its own (no token, no cookies). Only http and https addresses are fetched; the file is written
// through a temporary file and renamed into place when the status is 200. Prints the share received ("42%") while
// the total is known. Gives false when cancelled, on any failure or another status; never throws.
QCoro::Task<bool> downloadFile(QString url, QString defaultName);
// The download step alone, to a chosen path.
QCoro::Task<bool> downloadFileTo(QString url, QString path);
// The proposed file name reduced to a safe base name: no folders, no "..", no control characters ("download" when
// nothing is left).
QString safeDownloadName(const QString &proposed);

// GETs the URL with an HTTP client of its own. A JSON body comes back as compact JSON text, any other body
// unchanged; every failure is printed and gives an empty text.
QCoro::Task<QString> GetTextContent(QString url);

// The dictionary pen's location page calls it on opening; prints "not impl".
void InitMapReturn();

// ---- small controls --------------------------------------------------------------------------------------------
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QToolButton;

// A number between a left and a right arrow button. The step is 10^-decimals; an arrow adds or subtracts one step
// while the number is below the maximum (above the minimum); typing reports the parsed number (value when it does
// not parse) and resets a text outside [minimum, maximum] to the nearer bound. Every size is multiplied by scale.
class SpinEdit : public QWidget
{
    Q_OBJECT
public:
    SpinEdit(double value, double minimum, double maximum, int decimals, std::function<void(double)> onChanged,
             double scale = 1.0, QWidget *parent = nullptr);

    double value;
    double minimum;
    double maximum;
    int decimals;
    std::function<void(double)> onChanged;
    double scale;

    // Shows a new value (the owner stores what onChanged reports and hands it back).
    void setValue(double newValue);
    double step() const;
    QString format(double number) const;
    QString text() const;

    QLineEdit *field() const { return m_field; }
    QToolButton *leftButton() const { return m_left; }
    QToolButton *rightButton() const { return m_right; }

private:
    double currentNumber() const;
    void stepBy(int direction);
    void textEdited(const QString &text);

    QLineEdit *m_field;
    QToolButton *m_left;
    QToolButton *m_right;
    bool m_settingText = false;
};

// A box of exactly width x height holding an icon; a tap anywhere in it calls onTap (none: it ignores taps).
class QX_IconButton : public QWidget
{
    Q_OBJECT
public:
    QX_IconButton(double width, double height, const QIcon &icon, std::function<void()> onTap = {},
                  QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon m_icon;
    bool m_pressed = false;
    bool m_hover = false;
};

// ---- MP3 encoding ----------------------------------------------------------------------------------------------
struct lame_global_struct;
class QThreadPool;

// Encodes blocks of 16 kHz mono signed 16-bit samples (as the recorder delivers them) to MP3 at 32 kbit/s with LAME,
// on a worker thread of its own. Blocks are encoded in the order of the encode() calls. flush() ends a recording:
// it waits for the pending blocks and returns the frames LAME still holds; the next block starts a new stream. The
// encoder is closed on destruction.
class Mp3Encoder
{
public:
    Mp3Encoder();
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    // samples: native-endian int16 PCM. Completes after the callback has run with the block's MP3 bytes.
    QCoro::Task<> encode(QByteArray samples, std::function<void(QByteArray)> callback);
    // The tail of the recording; completes after all blocks handed over before it.
    QCoro::Task<QByteArray> flush();

    lame_global_struct *encoder = nullptr;

private:
    bool ensureEncoder();
    QByteArray encodeBlock(const QByteArray &samples);
    QByteArray flushEncoder();

    std::unique_ptr<QThreadPool> m_worker;
};
