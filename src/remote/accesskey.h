// The remote's access key: every page request and WebSocket must carry it. New at every start unless the operator
// keeps one in a file, so a page address seen once is no use after a restart.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// 128 bits from the system's cryptographic random source, as 32 lowercase hex digits.
QByteArray newAccessKey();

// The key in the file at `path`: its text without surrounding white space. It must be at least 32 characters of
// A-Z, a-z, 0-9, '-', '_', '.', '~' (so it goes into an address as it is and is no shorter than a new key), with at
// least 8 different ones (no "aaaa…"); otherwise nothing, and `error` says why. A file that others than its owner
// may read or change gives the key all the same, with `warning` saying so.
std::optional<QByteArray> readAccessKey(const QString& path, QString* error, QString* warning);

// Whether `given` is `key`, taking the same time wherever the first difference lies.
bool keyMatches(QByteArrayView given, QByteArrayView key);
