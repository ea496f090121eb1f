// The summary page's end of the bridge. The application sends text only as
// Base64 of its UTF-8 bytes and renders Markdown itself: the page asks the
// host for the HTML of each top-level block and swaps in only the blocks
// that changed, so a growing answer redraws its last block or two.
(function () {
  'use strict';

  var host = null;
  var shownBlocks = [];
  var renderSerial = 0;
  var content = null;
  var prompt = null;
  var loading = null;

  function decodeBase64(text) {
    var binary = atob(text || '');
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return new TextDecoder('utf-8').decode(bytes);
  }

  function log(text) {
    if (host) {
      host.summaryLog(String(text));
    }
  }

  function isAtBottom() {
    var scroller = document.scrollingElement || document.documentElement;
    return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 32;
  }

  function scrollToBottom() {
    var scroller = document.scrollingElement || document.documentElement;
    scroller.scrollTop = scroller.scrollHeight;
  }

  function makeBlock(html) {
    var block = document.createElement('div');
    block.className = 'block';
    block.innerHTML = html;
    return block;
  }

  function showBlocks(blocks, mode)
  {
      // A growing answer is followed while the reader stays at its end; a
      // text shown whole (a stored summary, shown again however often) stays
      // where the reader is, at its top when it opens.
      var stayAtBottom = mode === 'stream' && shownBlocks.length > 0 && isAtBottom();
      var children = content.children;
      for (var i = 0; i < blocks.length; i++) {
          if (i < shownBlocks.length && shownBlocks[i] === blocks[i]) {
              continue;
          }
          var block = makeBlock(blocks[i]);
          if (i < children.length) {
              content.replaceChild(block, children[i]);
          } else {
              content.appendChild(block);
          }
      }
      while (content.children.length > blocks.length) {
          content.removeChild(content.lastElementChild);
      }
      shownBlocks = blocks.slice();
      if (stayAtBottom) {
          scrollToBottom();
      }
  }

  function clearContent() {
    renderSerial++;
    shownBlocks = [];
    content.textContent = '';
    content.classList.remove('stale');
  }

  var bridge = {
      setMarkdownFromBase64 : function(encoded, mode) {
          var markdown;
          try {
              markdown = decodeBase64(encoded);
          } catch (error) {
              log('Could not decode the summary text: ' + error);
              return;
          }
          var serial = ++renderSerial;
          host.renderMarkdown(markdown, function(blocks) {
              // A newer call has been made since: its answer wins.
              if (serial !== renderSerial || !Array.isArray(blocks)) {
                  return;
              }
              showBlocks(blocks, mode);
          });
      },
      setPromptFromBase64 : function(encoded) {
          var text = '';
          try {
              text = decodeBase64(encoded);
          } catch (error) {
              log('Could not decode the prompt: ' + error);
          }
          prompt.textContent = text;
          prompt.hidden = text.length === 0;
      },
      setFontSize : function(size) {
          var value = Number(size);
          if (isFinite(value) && value > 0) {
              document.documentElement.style.setProperty('--summary-font-size', value + 'px');
          }
      },
      setLoading : function(isLoading) { loading.hidden = !isLoading; },
      resetContent : function() { clearContent(); },
      // The summary shown stays while a new one is asked for, dimmed, until
      // the new text replaces it.
      dimContent : function() { content.classList.add('stale'); }
  };

  // A link never navigates the page: the application decides where it goes.
  function onLinkActivated(event) {
    var target = event.target;
    var link = target && target.closest ? target.closest('a') : null;
    if (!link) {
      return;
    }
    event.preventDefault();
    var href = link.getAttribute('href');
    if (href === null || !host) {
      return;
    }
    host.summaryLinkTapped({ href: href, absolute: link.href });
  }

  function start() {
    content = document.getElementById('content');
    prompt = document.getElementById('prompt');
    loading = document.getElementById('loading');
    document.addEventListener('click', onLinkActivated, true);
    document.addEventListener('auxclick', function (event) {
      if (event.target && event.target.closest && event.target.closest('a')) {
        event.preventDefault();
      }
    }, true);
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') {
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.orvantaHost;
      window.orvantaBridge = Object.freeze(bridge);
      host.summaryReady(true);
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
