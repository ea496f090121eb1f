#pragma once

#include "JsonRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The providers' model-list answers as typed records. Decoding is strict
// where the answer's shape matters: a required key must be there with a value
// of its type (null counts as missing), an optional one may be missing or
// null, an integer is a whole number within 64 bits, and one bad entry fails
// the whole answer, so no partial list is ever used. Keys a record does not
// name are ignored.
namespace Karvex::NetworkModels {

// Decoding failures are the library's DecodingError.
using Karvex::DecodingError;

struct OpenAIModelInfo {
    QString id;
    QString object;
    qint64 created = 0;
};
struct OpenAIModelList {
    QString object;
    QList<OpenAIModelInfo> data;
    static OpenAIModelList decode(const QByteArray& body);
};

struct AnthropicModelInfo {
    QString id;
    QString displayName;
    QString createdAt;
    QString type;
};
struct AnthropicModelList {
    QList<AnthropicModelInfo> data;
    bool hasMore = false;
    static AnthropicModelList decode(const QByteArray& body);
};

struct GeminiModelInfo {
    QString name;
    QString displayName;
    std::optional<QString> description;
    std::optional<qint64> inputTokenLimit;
    std::optional<qint64> outputTokenLimit;
};
struct GeminiModelList {
    QList<GeminiModelInfo> models;
    static GeminiModelList decode(const QByteArray& body);
};

// The entries of Groq, Mistral and xAI share their shape but for the name of
// the context window, which only Groq and Mistral send.
struct GroqModelInfo {
    QString id;
    QString object;
    std::optional<qint64> created;
    std::optional<QString> ownedBy;
    std::optional<qint64> contextWindow;
};
struct GroqModelList {
    QString object;
    QList<GroqModelInfo> data;
    static GroqModelList decode(const QByteArray& body);
};

struct MistralModelInfo {
    QString id;
    QString object;
    std::optional<qint64> created;
    std::optional<QString> ownedBy;
    std::optional<qint64> maxContextLength;
};
struct MistralModelList {
    QString object;
    QList<MistralModelInfo> data;
    static MistralModelList decode(const QByteArray& body);
};

struct xAIModelInfo {
    QString id;
    QString object;
    std::optional<qint64> created;
    std::optional<QString> ownedBy;
};
struct xAIModelList {
    QList<xAIModelInfo> data;
    static xAIModelList decode(const QByteArray& body);
};

struct OpenRouterModelInfo {
    struct Pricing {
        std::optional<QString> prompt;
        std::optional<QString> completion;
    };
    QString id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<qint64> contextLength;
    std::optional<Pricing> pricing;
};
struct OpenRouterModelList {
    QList<OpenRouterModelInfo> data;
    static OpenRouterModelList decode(const QByteArray& body);
};

// Shared by the servers on the user's machine.
struct LocalModelInfo {
    QString id;
    std::optional<QString> object;
    std::optional<QString> type;
    std::optional<QString> publisher;
    std::optional<QString> arch;
    std::optional<QString> compatibilityType;
    std::optional<QString> quantization;
    std::optional<QString> state;
    std::optional<qint64> maxContextLength;
};
struct LocalModelList {
    QString object;
    QList<LocalModelInfo> data;
    static LocalModelList decode(const QByteArray& body);
};

} // namespace Karvex::NetworkModels
