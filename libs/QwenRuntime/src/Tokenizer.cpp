#include "Tokenizer.h"

#include "QwenRuntime/QwenRuntime.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <climits>

namespace QwenRuntime::Detail {

namespace {

// The byte-level alphabet: printable bytes stand for themselves, the others
// for the code points from 256 up, in byte order.
const std::array<char32_t, 256>& byteToCodePoint()
{
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff);
            t[std::size_t(b)] = printable ? char32_t(b) : next++;
        }
        return t;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// The bytes a token text of the byte-level alphabet stands for.
std::string alphabetToBytes(const QString& text)
{
    static const auto reverse = [] {
        std::unordered_map<char32_t, unsigned char> r;
        for (int b = 0; b < 256; ++b)
            r[byteToCodePoint()[std::size_t(b)]] = static_cast<unsigned char>(b);
        return r;
    }();
    std::string out;
    for (const char32_t c : text.toUcs4()) {
        const auto it = reverse.find(c);
        if (it == reverse.end())
            return text.toStdString(); // not byte-level text: taken as it is
        out += char(it->second);
    }
    return out;
}

std::string bytesToAlphabet(const std::string& bytes)
{
    std::string out;
    for (unsigned char b : bytes)
        appendUtf8(out, byteToCodePoint()[b]);
    return out;
}

QJsonObject readJson(const std::filesystem::path& path, bool required)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (required)
            throw Error("Cannot read " + path.string());
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject() && required)
        throw Error(path.string() + " is not a JSON object");
    return doc.object();
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pre-tokenizer's pieces for the texts the prompt encodes (language
// names and such): a letter run with at most one non-letter before it, single
// digits, punctuation runs with an optional leading space, white space.
// Bytes from 0x80 count as letters.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const std::size_t start = i;
        if (isLetter(at(i)) || (i + 1 < n && !isDigit(at(i)) && at(i) != '\n' && at(i) != '\r' && !isLetter(at(i))
                                   && isLetter(at(i + 1)))) {
            ++i;
            while (i < n && isLetter(at(i)))
                ++i;
        } else if (isDigit(at(i))) {
            ++i;
        } else if (!isSpace(at(i)) || (at(i) == ' ' && i + 1 < n && !isSpace(at(i + 1)))) {
            if (at(i) == ' ')
                ++i;
            while (i < n && !isSpace(at(i)) && !isLetter(at(i)) && !isDigit(at(i)))
                ++i;
        } else {
            while (i < n && isSpace(at(i)) && !(at(i) == ' ' && i + 1 < n && !isSpace(at(i + 1))))
                ++i;
            if (i == start)
                ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

} // namespace

Tokenizer::Tokenizer(const std::filesystem::path& folder)
{
    const QJsonObject vocab = readJson(folder / "vocab.json", true);
    std::int32_t largest = -1;
    for (auto it = vocab.begin(); it != vocab.end(); ++it)
        largest = std::max(largest, std::int32_t(it.value().toInt(-1)));
    m_bytes.resize(std::size_t(largest + 1));
    m_special.assign(std::size_t(largest + 1), false);
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        const int id = it.value().toInt(-1);
        if (id < 0)
            continue;
        m_ids[it.key().toStdString()] = id;
        m_bytes[std::size_t(id)] = alphabetToBytes(it.key());
    }
    const auto addSpecial = [&](int id) {
        if (id < 0)
            return;
        if (std::size_t(id) >= m_special.size()) {
            m_special.resize(std::size_t(id + 1), false);
            m_bytes.resize(std::size_t(id + 1));
        }
        m_special[std::size_t(id)] = true;
    };
    const QJsonObject config = readJson(folder / "tokenizer_config.json", false);
    const QJsonObject added = config.value(QLatin1String("added_tokens_decoder")).toObject();
    for (auto it = added.begin(); it != added.end(); ++it)
        addSpecial(it.key().toInt());
    // Every id from the first added token up is a control token in these
    // models' vocabularies; the decoder never writes them.
    for (std::size_t id = 151643; id < m_special.size(); ++id)
        m_special[id] = true;

    QFile merges(QString::fromStdString((folder / "merges.txt").string()));
    if (merges.open(QIODevice::ReadOnly)) {
        int rank = 0;
        while (!merges.atEnd()) {
            const QByteArray line = merges.readLine().trimmed();
            if (line.isEmpty() || line.startsWith("#version"))
                continue;
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            m_ranks.emplace(std::make_pair(line.left(space).toStdString(), line.mid(space + 1).toStdString()), rank++);
        }
    }
}

std::vector<std::int32_t> Tokenizer::encodeWord(const std::string& bytes) const
{
    // Pieces as alphabet text, one per UTF-8 character of the alphabet.
    const std::string text = bytesToAlphabet(bytes);
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
        parts.push_back(text.substr(i, len));
        i += len;
    }
    while (parts.size() > 1) {
        int best = INT_MAX;
        std::size_t where = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto it = m_ranks.find({parts[i], parts[i + 1]});
            if (it != m_ranks.end() && it->second < best) {
                best = it->second;
                where = i;
            }
        }
        if (best == INT_MAX)
            break;
        parts[where] += parts[where + 1];
        parts.erase(parts.begin() + std::ptrdiff_t(where) + 1);
    }
    std::vector<std::int32_t> ids;
    for (const std::string& p : parts) {
        const auto it = m_ids.find(p);
        if (it != m_ids.end())
            ids.push_back(it->second);
    }
    return ids;
}

std::vector<std::int32_t> Tokenizer::encode(const std::string& text) const
{
    std::vector<std::int32_t> ids;
    for (const std::string& word : splitWords(text)) {
        const auto more = encodeWord(word);
        ids.insert(ids.end(), more.begin(), more.end());
    }
    return ids;
}

std::string Tokenizer::decode(const std::vector<std::int32_t>& tokens) const
{
    std::string out;
    for (const std::int32_t t : tokens)
        if (t >= 0 && std::size_t(t) < m_bytes.size() && !m_special[std::size_t(t)])
            out += m_bytes[std::size_t(t)];
    return out;
}

} // namespace QwenRuntime::Detail
