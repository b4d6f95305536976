#pragma once
// The pictures of the deployment ("assets/images/..."). A picture found in the application's resources
// (":/assets/images/<name>") is used as it is; otherwise a simple stand-in is drawn, so the screens never show a hole.
#include <QPixmap>
#include <QString>

// name: "agreeprivacy.png", "logo.png", "slogan_light.png", "wechat.png", "mp_qrcode.jpg", and the device pictures
// "KVD.png" (recording pen) and "SPOTTING.png" (dictionary pen), and "outdate.png", the 64 x 64 picture of a file
// or picture that can no longer be loaded (drawn from images/outdate.svg).
QPixmap assetPicture(const QString &name, QSize size);
