#pragma once
// QR codes drawn with libqrencode.
#include <QImage>
#include <QString>

// The QR code of the text (error correction M, a quiet zone of 2 modules) as a black-on-white image of about
// side x side pixels; a null image when the text cannot be encoded.
QImage qrCodeImage(const QString &text, int side);
