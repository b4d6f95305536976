// A gallery of the kit: every control built offscreen in the light and the dark palette and grabbed to PNG in the
// screenshots folder as uikit_<control>_<look>.png (test artefacts, never committed). Each picture must show
// something.
#include "common/qx_battery_icon.h"
#include "common/qx_common.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_linemark.h"
#include "common/qx_overlay.h"
#include "common/qx_popupwindow.h"
#include "common/qx_spin_edit.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_widget.h"
#include "qx_widget/qx_treeview.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "tone.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// galleryOnce() and save() are plain private functions, not slots, so QTest does not run them as
// tests. The light() and dark() slots set the theme and then call galleryOnce(), which builds all
// controls anew each time.
class TestUikitGallery : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    // A window in the palette's background, as pages draw it.
    static std::unique_ptr<QWidget> frame(QSize size)
    {
        auto w = std::make_unique<QWidget>();
        w->resize(size);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, qx_theme::theme().backgroundColor);
        pal.setColor(QPalette::WindowText, qx_theme::theme().textColor);
        w->setPalette(pal);
        w->show();
        return w;
    }

    // Checks a picture before storing it. A failed QVERIFY2 returns from this helper only, so
    // galleryOnce() carries on and the remaining pictures are still taken, while the test is
    // marked as failed.
    void save(QWidget *w, const QString &name)
    {
        // Lets the event loop run briefly, so that pending layout and paint work is done before
        // the grab.
        QTest::qWait(20);
        const QPixmap shot = w->grab();
        QVERIFY2(!shot.isNull(), qPrintable(name));
        const QImage img = shot.toImage();
        // something was drawn: not a single flat colour
        bool varied = false;
        const QRgb first = img.pixel(0, 0);
        // Compares every second pixel of every second row with the top left one and stops at the
        // first difference. Detail that falls only between the sampled pixels would not count.
        for (int y = 0; y < img.height() && !varied; y += 2)
            for (int x = 0; x < img.width() && !varied; x += 2)
                varied = img.pixel(x, y) != first;
        QVERIFY2(varied, qPrintable(name));
        QVERIFY2(!Screenshots::save(w, QStringLiteral("uikit_") + name).isNull(), qPrintable(name));
    }

    // Each braced block owns its window through a unique_ptr, so one group of controls is gone
    // before the next is built. Inside the first block, dialogs are dismissed by hand so that they
    // do not pile up in the following pictures.
    void galleryOnce()
    {
        {
            auto w = frame({640, 400});
            ShowMessage("确认", "是否停止生成？ Stop generation?", true, nullptr, w.get(), true);
            save(w.get(), "ShowMessage");
            QX_OverlayDialog::openDialogs().last()->dismiss();
            InputMessage(
                "编辑", "标题", [](bool, QString) {}, w.get());
            save(w.get(), "InputMessage");
            QX_OverlayDialog::openDialogs().last()->dismiss();
            showOptionsDialog(
                "Move to", {"Group A", "Group B", "未分组"}, [](int) {}, w.get());
            save(w.get(), "showOptionsDialog");
            QX_OverlayDialog::openDialogs().last()->dismiss();
            auto *sheet = showBottomSheet(new QLabel("译文 Translation"), w.get());
            save(w.get(), "bottomSheet");
            sheet->dismiss();
            ShowToast("复制成功", w.get());
            // Shown together with the ordinary toast so that both kinds appear in one picture. It
            // does not time out like that one, hence the explicit close() below.
            QPointer<QX_Toast> stopping = ShowPersistentToast("正在停止生成...", w.get(), "stop");
            QTest::qWait(700); // the success toast has slid in
            save(w.get(), "toasts");
            stopping->close();
            QX_TextController text("line 1\nline 2");
            // The editor works on this controller directly, so it has to stay alive until the task
            // has finished.
            auto edit = editText(&text, w.get(), [](QString) {});
            QDialog *dialog = w->findChild<QDialog *>("editText");
            save(dialog, "editText");
            // Closing the dialog is what allows the task to complete. Without it, the runTask()
            // call below would wait on an open editor.
            dialog->reject();
            runTask(std::move(edit));
        }
        {
            auto w = frame({420, 220});
            auto *col = new QVBoxLayout(w.get());
            auto *row = new QHBoxLayout;
            row->addWidget(new SpinEdit(3, 0, 10, 0, [](double) {}));
            row->addWidget(new SpinEdit(
                0.25, 0, 1, 2, [](double) {}, 1.5));
            col->addLayout(row);
            auto *icons = new QHBoxLayout;
            icons->addWidget(new QX_IconButton(24, 24, qxIcon("edit", qx_theme::theme().textColor), [] {}));
            icons->addWidget(new QX_IconButton(48, 48, qxIcon("delete", qx_theme::theme().deleteIconColor), [] {}));
            // Both ends of the range and three values near the middle, side by side for
            // comparison.
            for (double level : {0.0, 0.45, 0.5, 0.57, 1.0})
                icons->addWidget(new Tovik_BatteryIcon(level));
            icons->addStretch(1);
            col->addLayout(icons);
            auto *timeline = new QHBoxLayout;
            timeline->addWidget(new LineWithMarker(MarkerShape::circle, LinePosition::bottomHalf));
            timeline->addWidget(new LineWithMarker(MarkerShape::circle, LinePosition::full));
            timeline->addWidget(new LineWithMarker(MarkerShape::triangle, LinePosition::full));
            timeline->addWidget(new LineWithMarker(MarkerShape::none, LinePosition::full));
            timeline->addStretch(1);
            // The stretch factor of 1 gives this row all spare height, so the vertical lines have
            // room to show.
            col->addLayout(timeline, 1);
            save(w.get(), "smallControls");
        }
        {
            auto w = frame({360, 320});
            QXTreeViewController controller;
            // One expanded group with three children and one node without children, so the picture
            // shows both the open folder and the leaf icon.
            auto group = std::make_shared<TreeNodeData>("2024-03-05", 1);
            group->expanded = true;
            // arg() replaces both %1 marks with the same number, so i = 1 gives "09:01:00
            // 00:12:31".
            for (int i = 0; i < 3; ++i)
                group->addChild(std::make_shared<TreeNodeData>(QString("09:0%1:00  00:12:3%1").arg(i), 10 + i));
            controller.treeNodes = {group, std::make_shared<TreeNodeData>("2024-03-04", 2)};
            // The tree calls this function to build the widget for a node, and the colours are
            // read from the theme at that moment.
            auto *tree = new QXTreeView(
                [](QWidget *parent, TreeNodeData *n) {
                    auto *row = new QWidget(parent);
                    auto *l = new QHBoxLayout(row);
                    // Indents by depth: 12 pixels at level 0 and 32 at level 1.
                    l->setContentsMargins(12 + n->level * 20, 0, 12, 0);
                    auto *icon = new QLabel(row);
                    // Having no children is tested first, so an empty node gets the leaf icon even
                    // if it is marked as expanded.
                    icon->setPixmap(qxIcon(n->children.isEmpty() ? "audiotrack"
                                           : n->expanded         ? "folder_open"
                                                                 : "folder",
                                           qx_theme::theme().menuIconColor)
                                        .pixmap(20, 20));
                    l->addWidget(icon);
                    auto *text = new QLabel(n->title, row);
                    text->setStyleSheet(QString("color: %1;").arg(qx_theme::theme().textColor.name()));
                    l->addWidget(text, 1);
                    return row;
                },
                &controller);
            (new QVBoxLayout(w.get()))->addWidget(tree);
            save(w.get(), "QXTreeView");
        }
        {
            auto w = frame({460, 300});
            const QString wav = m_tmp.filePath("gallery.wav");
            QFile f(wav);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(wavFile(tonePcm(8000, 65.0), 8000));
            // Closing flushes the buffered bytes, so the player finds a complete file when the
            // source is set.
            f.close();
            QX_AudioEngine player;
            player.setSource(wav);
            auto *col = new QVBoxLayout(w.get());
            // Two widgets share one engine, the second with its last option switched on, and a
            // third has no engine at all, so the picture also covers the state without a player.
            auto *bar = new Tovik_PlayerWidget(&player);
            col->addWidget(bar);
            col->addWidget(new Tovik_PlayerWidget(&player, {}, {}, true));
            col->addWidget(new Tovik_PlayerWidget(nullptr));
            // The source takes time to load, and until then the widget shows another face. Waiting
            // for the bar keeps the picture from depending on the machine's speed.
            QVERIFY(TestEnv::waitUntil([&] { return bar->face() == Tovik_PlayerWidget::Face::Bar; }, 20000));
            save(w.get(), "Tovik_PlayerWidget");
        }
        {
            auto w = frame({700, 320});
            auto *anchor = new QLabel("KVD pen", w.get());
            // The label is in no layout, so it is placed by hand. It ends at x = 660 in the 700
            // pixel wide window, which shows how the popup is placed near the right edge.
            anchor->setGeometry(560, 20, 100, 30);
            auto *content = new QWidget;
            content->setFixedHeight(160);
            auto *l = new QVBoxLayout(content);
            l->addWidget(new QLabel("Device: 860000000000001"));
            l->addWidget(new Tovik_BatteryIcon(0.57));
            showPopupMenu(w.get(), anchor, content);
            QWidget *popup = popupMenuLayer()->findChild<QWidget *>("popupMenu");
            // The popup need not be visible as soon as showPopupMenu() returns, so the picture
            // waits for it.
            QVERIFY(TestEnv::waitUntil([&] { return popup->isVisible(); }, 3000));
            save(w.get(), "popup");
            hidePopupMenu();
            // The layer is reached through a global function, not through this window. Waiting for
            // it to go keeps the second theme's pass from finding the old popup.
            QVERIFY(TestEnv::waitUntil([&] { return popupMenuLayer() == nullptr; }, 3000));
        }
    }

private slots:
    void initTestCase() { TestEnv::init(); }

    // The theme comes first because frames, icons and tree rows take their colours when they are
    // built.
    void light()
    {
        Screenshots::setTheme(false);
        galleryOnce();
    }

    void dark()
    {
        Screenshots::setTheme(true);
        galleryOnce();
        // Goes back to the light theme. This runs even after a failed check, since a failing
        // QVERIFY inside galleryOnce() returns from that function only.
        Screenshots::setTheme(false);
    }
};

QTEST_MAIN(TestUikitGallery)
#include "tst_uikit_gallery.moc"
