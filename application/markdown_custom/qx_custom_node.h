#pragma once
// Nodes that pages plug into the answer renderer: `CustomTextNode` shows HTML inside plain text runs with the
// renderer's looks, `AudioNode` shows an audio element as an audio player.
#include "markdown_custom/qx_markdown_nodes.h"

#include <QMap>
#include <QString>
#include <functional>

class QWidget;

// An element node for one plain text run. Each time it is attached it rebuilds its children: the text as one text
// node, or, when the text holds HTML, the nodes of parseHtml.
class CustomTextNode : public MdElementNode
{
public:
    CustomTextNode(QString text, MdConfig config, const MdNodeVisitor &visitor);
    void onAttached(MdElementNode *parent) override;

    QString text;
    MdConfig config;

private:
    MdConfig m_visitorConfig;
    std::vector<MdTagBinding> m_bindings;
};

// The text-run hook that makes a CustomTextNode of every plain text run.
MdTextRunMaker customTextRunMaker();

// An audio element: a box of "width" x "height" logical pixels (160 x 80 when absent) holding the player of "src".
class AudioNode : public MdSpanNode
{
public:
    explicit AudioNode(QMap<QString, QString> attributes);
    MdInlineSpan build() const override;
    int width() const;
    int height() const;
    QString source() const;

    QMap<QString, QString> attributes;

    // Makes the player shown in the box (url, width, height); a plain link button until a page sets one.
    using WidgetFactory = std::function<QWidget *(const QString &url, int width, int height)>;
    static void setWidgetFactory(WidgetFactory factory);
    static const WidgetFactory &widgetFactory();

    // A player outlives the box it is shown in: when the view that shows it is built again (a formula or picture
    // beside it arrives, the theme changes, the panel is resized) the new box of the same source takes the same
    // player, so playback and position go on. Players wait for their next box in a scope: the nearest ancestor
    // that has the property kScopeProperty set to true, else the window; they end with it, or with
    // releaseKeptPlayers (a conversation cleared).
    static constexpr const char *kScopeProperty = "qxKeepsPlayers";
    static void releaseKeptPlayers(QObject *scope);
    // How many players wait in the scope for a box (tests).
    static int keptPlayerCount(QObject *scope);
};

// Binds the tag "audio" to AudioNode.
MdTagBinding audioTagBinding();
