// The precompiled header of App: the headers that most of its files include themselves (directly or through
// client/qx_api.h and client/qx_json.h), not whole modules. <QtWidgets> and <QtNetwork> in full made a 418 MB header
// that every compile had to read; a file includes what it uses and never counts on this list.
#include <QCoroTask>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>
