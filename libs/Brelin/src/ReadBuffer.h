#pragma once

#include <QMetaObject>
#include <QNetworkReply>

namespace Brelin {

// What Qt may hold of an answer that nobody has read yet.
inline constexpr qint64 readBufferBytes = 1024 * 1024;

// Without a bound Qt reads an answer as fast as it comes, whatever is taken
// from it, so an endless answer would fill the memory before its size could
// be judged; with it, the connection waits for the reader. Qt's network
// thread hears of the bound only once the request has been handed to it,
// which for a request with a body happens from the event loop: set again
// after that, before any answer can arrive.
inline void boundReadBuffer(QNetworkReply* reply)
{
    const auto bound = [reply] { reply->setReadBufferSize(readBufferBytes); };
    bound();
    QMetaObject::invokeMethod(reply, bound, Qt::QueuedConnection);
}

} // namespace Brelin
