/*
 * Parses Markdown with cmark-gfm, rewrites the tree, then renders each top-level block to its own
 * HTML string. `renderBlocks` drives it: extensions are attached before the text is fed,
 * `neutralise` runs on the finished tree, and rendering comes last, so the renderer meets only
 * links and images whose addresses passed the checks. The parser has to outlive the rendering,
 * because the extension list used there belongs to it.
 */
#include "Features/Summarization/Utilities/MarkdownHtml.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace Summarization::MarkdownHtml {

namespace {

// Never CMARK_OPT_UNSAFE: the renderer's own safe mode stays on beneath
// what is done here.
constexpr int renderOptions = CMARK_OPT_DEFAULT;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

void attachExtensions(cmark_parser* parser)
{
    // Registration is global to the library, so it runs once even when several threads render at
    // the same time; attaching belongs to one parser and is repeated for each.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
}

bool isAllowedLink(const char* address)
{
    // A relative address such as "notes.html" has no scheme and is refused along with malformed
    // ones.
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel";
}

bool isAllowedImage(const char* address)
{
    // The closing ";" or "," ends the type name, so "data:image/png;base64,..." matches while
    // "data:image/svg+xml,..." does not.
    static const QRegularExpression inlinePicture(
        QStringLiteral("^data:image/(png|gif|jpeg|webp)[;,]"), QRegularExpression::CaseInsensitiveOption);
    return inlinePicture.match(QString::fromUtf8(address)).hasMatch();
}

// Puts `node`'s children where it stands and drops it.
void unwrap(cmark_node* node)
{
    // Inserting a child before the node also takes it out of the node, so the first child changes
    // on each turn and the loop ends; a link over "a" and "b" leaves "a" and "b" in that order.
    while (cmark_node* child = cmark_node_first_child(node))
        cmark_node_insert_before(node, child);
    cmark_node_free(node);
}

cmark_node* literalText(const char* literal)
{
    cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(text, literal ? literal : "");
    return text;
}

void replaceWith(cmark_node* node, cmark_node* replacement)
{
    // Replacing only unlinks the old node, so it still has to be freed afterwards.
    cmark_node_replace(node, replacement);
    cmark_node_free(node);
}

void neutralise(cmark_node* document)
{
    // Nodes are collected first and changed after the walk, since freeing or moving them under the
    // iterator would break its next step. An outer node is listed before those inside it;
    // unwrapping a link moves its children out alive, so a listed image within it is still valid
    // when its turn comes.
    std::vector<cmark_node*> changes;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iter);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            changes.push_back(node);
            break;
        case CMARK_NODE_LINK:
            if (!isAllowedLink(cmark_node_get_url(node)))
                changes.push_back(node);
            break;
        case CMARK_NODE_IMAGE:
            if (!isAllowedImage(cmark_node_get_url(node)))
                changes.push_back(node);
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);

    for (cmark_node* node : changes) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HTML_INLINE:
            replaceWith(node, literalText(cmark_node_get_literal(node)));
            break;
        case CMARK_NODE_HTML_BLOCK: {
            QByteArray literal(cmark_node_get_literal(node));
            while (literal.endsWith('\n'))
                literal.chop(1);
            // A text node is inline and cannot stand directly in the document, so a paragraph
            // carries it: "<div>" becomes a paragraph whose text the renderer escapes.
            cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(paragraph, literalText(literal.constData()));
            replaceWith(node, paragraph);
            break;
        }
        default:
            unwrap(node);
            break;
        }
    }
}

} // namespace

QStringList renderBlocks(const QString& markdown)
{
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(renderOptions));
    attachExtensions(parser.get());
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    neutralise(document.get());

    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
    QStringList blocks;
    for (cmark_node* block = cmark_node_first_child(document.get()); block; block = cmark_node_next(block)) {
        // The buffer comes from cmark's default allocator, so it is released with free, after its
        // bytes have been copied into the QString.
        char* html = cmark_render_html(block, renderOptions, extensions);
        blocks.append(QString::fromUtf8(html));
        std::free(html);
    }
    return blocks;
}

} // namespace Summarization::MarkdownHtml
