#pragma once
// Where the web page control may go: a page limited to one origin (scheme, host and port) loads only addresses of
// that origin in its main frame. An address of another origin is refused; a web address (http, https) of another
// origin is handed to the system browser instead, anything else (file:, javascript:, data:, other schemes) is
// dropped. GUI-free.
#include <QUrl>

enum class WebNavigation {
    load,           // the page goes there
    openExternally, // refused here, opened in the system browser
    drop,           // refused and dropped
};

// The origin of an address: scheme, host and port (the scheme's default port spelled out), nothing else; an empty
// URL for an address without a host (data:, file:, about:, javascript:, ...), whose origin is never shared.
QUrl webOrigin(const QUrl &url);

// The decision for a navigation of the main frame to `target` when the page is limited to `allowedOrigin` (any
// address of that origin; an empty URL leaves the page unlimited).
WebNavigation webNavigationDecision(const QUrl &target, const QUrl &allowedOrigin);
