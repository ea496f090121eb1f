/*
 * Checks, byte for byte, the HTTP request that an engine builds for each provider in a table, and
 * checks that a call which cannot be encoded sends nothing. Each table row gives the inputs of one
 * call and the URL, headers and body expected from it. The fixture builds the engine over a
 * scripted transport that records requests, so the tests make the call first and then read back
 * what was recorded. Two further tests use the same fixture without the table, for text that has
 * no valid encoding and for text that needs escaping.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using Karvex::HTTPRequest;

// The expected header lists and the fixture's environment both take the key from this constant, so
// a request matches only if the engine passes on the key it was given.
constexpr const char* key = "sk-request-5c1e7a9d";

// One row of the table: the inputs of a call, then what must come of it. A row is either sendable,
// with target, headers and body filled in and error left null, or unsendable, with those three
// empty and error set. The test branches on error alone, so a row that sets it never has its
// target, headers or body compared. The two last fields have defaults, which lets rows for hosted
// providers leave them out.
struct RequestCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores. The rows spell out provider, Streamed or Once, Limit
    // or NoLimit, System or NoSystem.
    const char* name;
    Provider engine;
    // Selects which engine method is called and also goes into the options. In the expected
    // request it shows up in different places: the Accept header, a "stream" member of the body,
    // or for Gemini the URL.
    bool streamed;
    // Written as {} in a row for no limit, which is different from a limit of 0. Without one,
    // Anthropic rows expect an error, Hugging Face rows expect 4096 in the body, and the rows of
    // the other providers expect the member to be left out.
    std::optional<int> limit;
    // Empty stands for no system text, and providers differ in what that produces. Anthropic and
    // OpenAI bodies still carry the member with an empty string, the chat completions bodies have
    // no system message at all, and Gemini bodies hold just the user text.
    const char* system;
    // Empty when no request may go out.
    const char* target;
    // Compared as a list, so the order counts as well as the content: the same headers in another
    // order fail the test.
    QList<HTTPRequest::Header> headers;
    // Compared as raw bytes, not as parsed JSON, so the order of members and the absence of spaces
    // are part of the expectation. For example, xAI bodies have "stream" before "temperature",
    // while Hugging Face bodies have them the other way round.
    const char* body;
    // The error of a call that cannot be sent.
    const char* error = nullptr;
    // A local server's configured address.
    const char* base = nullptr;
};

// This list and the others below must stay above the table. Objects with dynamic initialization in
// one source file are set up in order of definition, and the rows copy these lists when the table
// is built, so a list defined later could not be used there.
const QList<HTTPRequest::Header> anthropicStreamed{{"Content-Type", "application/json"},
    {"Accept", "text/event-stream"}, {"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
// Differs from the streamed list only in Accept, which asks for one JSON document instead of an
// event stream. The version header is expected either way.
const QList<HTTPRequest::Header> anthropicOnce{{"Content-Type", "application/json"}, {"Accept", "application/json"},
    {"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
// One list serves both streamed and single calls, because the OpenAI rows expect no Accept header
// in either case. The QByteArray around "Bearer " is needed for the +, since two plain char
// pointers cannot be added.
const QList<HTTPRequest::Header> openAI{
    {"Content-Type", "application/json"}, {"Authorization", QByteArray("Bearer ") + key}};
// Gemini takes the key in a header of its own, so neither the expected URLs nor the Authorization
// header carry it.
const QList<HTTPRequest::Header> geminiStreamed{
    {"Content-Type", "application/json"}, {"Accept", "text/event-stream"}, {"x-goog-api-key", key}};
const QList<HTTPRequest::Header> geminiOnce{
    {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"x-goog-api-key", key}};

// Shared by the hosted providers with a chat completions endpoint: Groq, Mistral, OpenRouter,
// Hugging Face and xAI. Unlike the OpenAI list it has an Accept header, and that header stands
// before Authorization.
const QList<HTTPRequest::Header> chatStreamed{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"},
    {"Authorization", QByteArray("Bearer ") + key}};
const QList<HTTPRequest::Header> chatOnce{
    {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Authorization", QByteArray("Bearer ") + key}};
// Local servers get no credentials. The fixture hands the key to the environment for these rows
// too, so the exact comparison also proves that the key is not sent to them.
const QList<HTTPRequest::Header> localStreamed{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
const QList<HTTPRequest::Header> localOnce{{"Content-Type", "application/json"}, {"Accept", "application/json"}};

// The same endpoint is expected for streamed and single calls; the difference lies in the Accept
// header and in the "stream" member of the body.
const char* const anthropicURL = "https://llm.test/v1/messages";
const char* const openAIURL = "https://llm.test/v1/responses";
// Gemini has the model and the operation in the path, so its bodies contain neither "model" nor
// "stream". A streamed and a single call with the same inputs therefore have identical bodies and
// differ in URL and Accept header. A change of test model for this provider has to be made in both
// URLs.
const char* const geminiStreamURL = "https://llm.test/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse";
const char* const geminiOnceURL = "https://llm.test/v1beta/models/gemini-2.5-flash:generateContent";
// Expected in the four Anthropic rows without a limit. The text is matched exactly, and the error
// case expected with it is the same one as for unencodable text, so the wording is what tells the
// two failures apart.
const char* const missingLimit = "Missing max_tokens for Anthropic request";

// Covers twelve providers with all eight combinations of streamed, limit and system text, 96 rows
// in all. The chat completions providers appear in two blocks: first the rows with both limit and
// system or neither, then those with just one. The limit's member is max_tokens for most,
// max_output_tokens for OpenAI, maxOutputTokens for Gemini and max_completion_tokens for Groq.
// Local servers expect "stream":false to be written out on single calls, where others omit it.
// Gemini joins system and user text with a blank line; inside the raw strings \n is the
// two-character JSON escape, not a line break.
const RequestCase requestCases[] = {
    {"AnthropicStreamedLimitSystem", Provider::anthropic, true, 2048, "Be brief.", anthropicURL, anthropicStreamed,
        R"({"model":"claude-sonnet-4-5","system":"Be brief.","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048,"stream":true})"},
    {"AnthropicStreamedLimitNoSystem", Provider::anthropic, true, 2048, "", anthropicURL, anthropicStreamed,
        R"({"model":"claude-sonnet-4-5","system":"","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048,"stream":true})"},
    {"AnthropicOnceLimitSystem", Provider::anthropic, false, 2048, "Be brief.", anthropicURL, anthropicOnce,
        R"({"model":"claude-sonnet-4-5","system":"Be brief.","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048})"},
    {"AnthropicOnceLimitNoSystem", Provider::anthropic, false, 2048, "", anthropicURL, anthropicOnce,
        R"({"model":"claude-sonnet-4-5","system":"","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048})"},
    {"AnthropicStreamedNoLimitSystem", Provider::anthropic, true, {}, "Be brief.", "", {}, "", missingLimit},
    {"AnthropicStreamedNoLimitNoSystem", Provider::anthropic, true, {}, "", "", {}, "", missingLimit},
    {"AnthropicOnceNoLimitSystem", Provider::anthropic, false, {}, "Be brief.", "", {}, "", missingLimit},
    {"AnthropicOnceNoLimitNoSystem", Provider::anthropic, false, {}, "", "", {}, "", missingLimit},

    {"OpenAIStreamedLimitSystem", Provider::openAI, true, 2048, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","max_output_tokens":2048,"stream":true})"},
    {"OpenAIStreamedLimitNoSystem", Provider::openAI, true, 2048, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","max_output_tokens":2048,"stream":true})"},
    {"OpenAIStreamedNoLimitSystem", Provider::openAI, true, {}, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","stream":true})"},
    {"OpenAIStreamedNoLimitNoSystem", Provider::openAI, true, {}, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","stream":true})"},
    {"OpenAIOnceLimitSystem", Provider::openAI, false, 2048, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","max_output_tokens":2048})"},
    {"OpenAIOnceLimitNoSystem", Provider::openAI, false, 2048, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","max_output_tokens":2048})"},
    {"OpenAIOnceNoLimitSystem", Provider::openAI, false, {}, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi"})"},
    {"OpenAIOnceNoLimitNoSystem", Provider::openAI, false, {}, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi"})"},

    {"GeminiStreamedLimitSystem", Provider::google, true, 2048, "Be brief.", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiStreamedLimitNoSystem", Provider::google, true, 2048, "", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiStreamedNoLimitSystem", Provider::google, true, {}, "Be brief.", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}]})"},
    {"GeminiStreamedNoLimitNoSystem", Provider::google, true, {}, "", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}]})"},
    {"GeminiOnceLimitSystem", Provider::google, false, 2048, "Be brief.", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiOnceLimitNoSystem", Provider::google, false, 2048, "", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiOnceNoLimitSystem", Provider::google, false, {}, "Be brief.", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}]})"},
    {"GeminiOnceNoLimitNoSystem", Provider::google, false, {}, "", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}]})"},

    {"GroqStreamedLimitSystem", Provider::groq, true, 2048, "Be brief.", "https://llm.test/openai/v1/chat/completions", chatStreamed,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_completion_tokens":2048,"stream":true})"},
    {"GroqStreamedNoLimitNoSystem", Provider::groq, true, {}, "", "https://llm.test/openai/v1/chat/completions", chatStreamed,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"user","content":"Hi"}],"stream":true})"},
    {"GroqOnceLimitSystem", Provider::groq, false, 2048, "Be brief.", "https://llm.test/openai/v1/chat/completions", chatOnce,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_completion_tokens":2048})"},
    {"GroqOnceNoLimitNoSystem", Provider::groq, false, {}, "", "https://llm.test/openai/v1/chat/completions", chatOnce,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"user","content":"Hi"}]})"},
    {"MistralStreamedLimitSystem", Provider::mistral, true, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"mistral-small-latest","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true})"},
    {"MistralStreamedNoLimitNoSystem", Provider::mistral, true, {}, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"mistral-small-latest","messages":[{"role":"user","content":"Hi"}],"stream":true})"},
    {"MistralOnceLimitSystem", Provider::mistral, false, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"mistral-small-latest","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048})"},
    {"MistralOnceNoLimitNoSystem", Provider::mistral, false, {}, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"mistral-small-latest","messages":[{"role":"user","content":"Hi"}]})"},
    {"OpenRouterStreamedLimitSystem", Provider::openRouter, true, 2048, "Be brief.", "https://llm.test/api/v1/chat/completions", chatStreamed,
        R"({"model":"openai/gpt-4o","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true})"},
    {"OpenRouterStreamedNoLimitNoSystem", Provider::openRouter, true, {}, "", "https://llm.test/api/v1/chat/completions", chatStreamed,
        R"({"model":"openai/gpt-4o","messages":[{"role":"user","content":"Hi"}],"stream":true})"},
    {"OpenRouterOnceLimitSystem", Provider::openRouter, false, 2048, "Be brief.", "https://llm.test/api/v1/chat/completions", chatOnce,
        R"({"model":"openai/gpt-4o","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048})"},
    {"OpenRouterOnceNoLimitNoSystem", Provider::openRouter, false, {}, "", "https://llm.test/api/v1/chat/completions", chatOnce,
        R"({"model":"openai/gpt-4o","messages":[{"role":"user","content":"Hi"}]})"},
    {"HuggingFaceStreamedLimitSystem", Provider::huggingFace, true, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0,"stream":true})"},
    {"HuggingFaceStreamedNoLimitNoSystem", Provider::huggingFace, true, {}, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":4096,"temperature":0,"stream":true})"},
    {"HuggingFaceOnceLimitSystem", Provider::huggingFace, false, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0})"},
    {"HuggingFaceOnceNoLimitNoSystem", Provider::huggingFace, false, {}, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":4096,"temperature":0})"},
    {"xAIStreamedLimitSystem", Provider::xAI, true, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"grok-4","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true,"temperature":0})"},
    {"xAIStreamedNoLimitNoSystem", Provider::xAI, true, {}, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"grok-4","messages":[{"role":"user","content":"Hi"}],"stream":true,"temperature":0})"},
    {"xAIOnceLimitSystem", Provider::xAI, false, 2048, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"grok-4","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0})"},
    {"xAIOnceNoLimitNoSystem", Provider::xAI, false, {}, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"grok-4","messages":[{"role":"user","content":"Hi"}],"temperature":0})"},
    {"LMStudioStreamedLimitSystem", Provider::lmStudio, true, 2048, "Be brief.", "http://127.0.0.1:1234/v1/chat/completions", localStreamed,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioStreamedNoLimitNoSystem", Provider::lmStudio, true, {}, "", "http://127.0.0.1:1234/v1/chat/completions", localStreamed,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioOnceLimitSystem", Provider::lmStudio, false, 2048, "Be brief.", "http://127.0.0.1:1234/v1/chat/completions", localOnce,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioOnceNoLimitNoSystem", Provider::lmStudio, false, {}, "", "http://127.0.0.1:1234/v1/chat/completions", localOnce,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:1234/v1"},
    {"OllamaStreamedLimitSystem", Provider::ollama, true, 2048, "Be brief.", "http://127.0.0.1:11434/v1/chat/completions", localStreamed,
        R"({"model":"llama3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaStreamedNoLimitNoSystem", Provider::ollama, true, {}, "", "http://127.0.0.1:11434/v1/chat/completions", localStreamed,
        R"({"model":"llama3","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaOnceLimitSystem", Provider::ollama, false, 2048, "Be brief.", "http://127.0.0.1:11434/v1/chat/completions", localOnce,
        R"({"model":"llama3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaOnceNoLimitNoSystem", Provider::ollama, false, {}, "", "http://127.0.0.1:11434/v1/chat/completions", localOnce,
        R"({"model":"llama3","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:11434"},
    {"LocalAIStreamedLimitSystem", Provider::localAI, true, 2048, "Be brief.", "http://localhost:8080/v1/chat/completions", localStreamed,
        R"({"model":"phi-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://localhost:8080/"},
    {"LocalAIStreamedNoLimitNoSystem", Provider::localAI, true, {}, "", "http://localhost:8080/v1/chat/completions", localStreamed,
        R"({"model":"phi-3","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://localhost:8080/"},
    {"LocalAIOnceLimitSystem", Provider::localAI, false, 2048, "Be brief.", "http://localhost:8080/v1/chat/completions", localOnce,
        R"({"model":"phi-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://localhost:8080/"},
    {"LocalAIOnceNoLimitNoSystem", Provider::localAI, false, {}, "", "http://localhost:8080/v1/chat/completions", localOnce,
        R"({"model":"phi-3","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://localhost:8080/"},
    {"DockerModelRunnerStreamedLimitSystem", Provider::dockerModelRunner, true, 2048, "Be brief.", "http://127.0.0.1:12434/engines/v1/chat/completions", localStreamed,
        R"({"model":"ai/smollm2","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerStreamedNoLimitNoSystem", Provider::dockerModelRunner, true, {}, "", "http://127.0.0.1:12434/engines/v1/chat/completions", localStreamed,
        R"({"model":"ai/smollm2","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerOnceLimitSystem", Provider::dockerModelRunner, false, 2048, "Be brief.", "http://127.0.0.1:12434/engines/v1/chat/completions", localOnce,
        R"({"model":"ai/smollm2","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerOnceNoLimitNoSystem", Provider::dockerModelRunner, false, {}, "", "http://127.0.0.1:12434/engines/v1/chat/completions", localOnce,
        R"({"model":"ai/smollm2","messages":[{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:12434"},

    {"GroqStreamedLimitNoSystem", Provider::groq, true, 2048, "", "https://llm.test/openai/v1/chat/completions", chatStreamed,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"user","content":"Hi"}],"max_completion_tokens":2048,"stream":true})"},
    {"GroqStreamedNoLimitSystem", Provider::groq, true, {}, "Be brief.", "https://llm.test/openai/v1/chat/completions", chatStreamed,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"stream":true})"},
    {"GroqOnceLimitNoSystem", Provider::groq, false, 2048, "", "https://llm.test/openai/v1/chat/completions", chatOnce,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"user","content":"Hi"}],"max_completion_tokens":2048})"},
    {"GroqOnceNoLimitSystem", Provider::groq, false, {}, "Be brief.", "https://llm.test/openai/v1/chat/completions", chatOnce,
        R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}]})"},
    {"MistralStreamedLimitNoSystem", Provider::mistral, true, 2048, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"mistral-small-latest","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true})"},
    {"MistralStreamedNoLimitSystem", Provider::mistral, true, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"mistral-small-latest","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"stream":true})"},
    {"MistralOnceLimitNoSystem", Provider::mistral, false, 2048, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"mistral-small-latest","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048})"},
    {"MistralOnceNoLimitSystem", Provider::mistral, false, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"mistral-small-latest","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}]})"},
    {"OpenRouterStreamedLimitNoSystem", Provider::openRouter, true, 2048, "", "https://llm.test/api/v1/chat/completions", chatStreamed,
        R"({"model":"openai/gpt-4o","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true})"},
    {"OpenRouterStreamedNoLimitSystem", Provider::openRouter, true, {}, "Be brief.", "https://llm.test/api/v1/chat/completions", chatStreamed,
        R"({"model":"openai/gpt-4o","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"stream":true})"},
    {"OpenRouterOnceLimitNoSystem", Provider::openRouter, false, 2048, "", "https://llm.test/api/v1/chat/completions", chatOnce,
        R"({"model":"openai/gpt-4o","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048})"},
    {"OpenRouterOnceNoLimitSystem", Provider::openRouter, false, {}, "Be brief.", "https://llm.test/api/v1/chat/completions", chatOnce,
        R"({"model":"openai/gpt-4o","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}]})"},
    {"HuggingFaceStreamedLimitNoSystem", Provider::huggingFace, true, 2048, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0,"stream":true})"},
    {"HuggingFaceStreamedNoLimitSystem", Provider::huggingFace, true, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":4096,"temperature":0,"stream":true})"},
    {"HuggingFaceOnceLimitNoSystem", Provider::huggingFace, false, 2048, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0})"},
    {"HuggingFaceOnceNoLimitSystem", Provider::huggingFace, false, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"meta-llama/Llama-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"max_tokens":4096,"temperature":0})"},
    {"xAIStreamedLimitNoSystem", Provider::xAI, true, 2048, "", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"grok-4","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"stream":true,"temperature":0})"},
    {"xAIStreamedNoLimitSystem", Provider::xAI, true, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatStreamed,
        R"({"model":"grok-4","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"stream":true,"temperature":0})"},
    {"xAIOnceLimitNoSystem", Provider::xAI, false, 2048, "", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"grok-4","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0})"},
    {"xAIOnceNoLimitSystem", Provider::xAI, false, {}, "Be brief.", "https://llm.test/v1/chat/completions", chatOnce,
        R"({"model":"grok-4","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0})"},
    {"LMStudioStreamedLimitNoSystem", Provider::lmStudio, true, 2048, "", "http://127.0.0.1:1234/v1/chat/completions", localStreamed,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioStreamedNoLimitSystem", Provider::lmStudio, true, {}, "Be brief.", "http://127.0.0.1:1234/v1/chat/completions", localStreamed,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioOnceLimitNoSystem", Provider::lmStudio, false, 2048, "", "http://127.0.0.1:1234/v1/chat/completions", localOnce,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:1234/v1"},
    {"LMStudioOnceNoLimitSystem", Provider::lmStudio, false, {}, "Be brief.", "http://127.0.0.1:1234/v1/chat/completions", localOnce,
        R"({"model":"qwen2.5-7b-instruct","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:1234/v1"},
    {"OllamaStreamedLimitNoSystem", Provider::ollama, true, 2048, "", "http://127.0.0.1:11434/v1/chat/completions", localStreamed,
        R"({"model":"llama3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaStreamedNoLimitSystem", Provider::ollama, true, {}, "Be brief.", "http://127.0.0.1:11434/v1/chat/completions", localStreamed,
        R"({"model":"llama3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaOnceLimitNoSystem", Provider::ollama, false, 2048, "", "http://127.0.0.1:11434/v1/chat/completions", localOnce,
        R"({"model":"llama3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:11434"},
    {"OllamaOnceNoLimitSystem", Provider::ollama, false, {}, "Be brief.", "http://127.0.0.1:11434/v1/chat/completions", localOnce,
        R"({"model":"llama3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:11434"},
    {"LocalAIStreamedLimitNoSystem", Provider::localAI, true, 2048, "", "http://localhost:8080/v1/chat/completions", localStreamed,
        R"({"model":"phi-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://localhost:8080/"},
    {"LocalAIStreamedNoLimitSystem", Provider::localAI, true, {}, "Be brief.", "http://localhost:8080/v1/chat/completions", localStreamed,
        R"({"model":"phi-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://localhost:8080/"},
    {"LocalAIOnceLimitNoSystem", Provider::localAI, false, 2048, "", "http://localhost:8080/v1/chat/completions", localOnce,
        R"({"model":"phi-3","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://localhost:8080/"},
    {"LocalAIOnceNoLimitSystem", Provider::localAI, false, {}, "Be brief.", "http://localhost:8080/v1/chat/completions", localOnce,
        R"({"model":"phi-3","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://localhost:8080/"},
    {"DockerModelRunnerStreamedLimitNoSystem", Provider::dockerModelRunner, true, 2048, "", "http://127.0.0.1:12434/engines/v1/chat/completions", localStreamed,
        R"({"model":"ai/smollm2","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerStreamedNoLimitSystem", Provider::dockerModelRunner, true, {}, "Be brief.", "http://127.0.0.1:12434/engines/v1/chat/completions", localStreamed,
        R"({"model":"ai/smollm2","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":true})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerOnceLimitNoSystem", Provider::dockerModelRunner, false, 2048, "", "http://127.0.0.1:12434/engines/v1/chat/completions", localOnce,
        R"({"model":"ai/smollm2","messages":[{"role":"user","content":"Hi"}],"max_tokens":2048,"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:12434"},
    {"DockerModelRunnerOnceNoLimitSystem", Provider::dockerModelRunner, false, {}, "Be brief.", "http://127.0.0.1:12434/engines/v1/chat/completions", localOnce,
        R"({"model":"ai/smollm2","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"temperature":0.7,"stream":false})", nullptr, "http://127.0.0.1:12434"},};

// GoogleTest builds a new instance for every test and every row, so each starts with a transport
// that has recorded nothing, and counts of requests need no reset. The tests started with TEST_F
// share the helpers but run without a row, so they must not call GetParam().
class KarvexEngineRequest : public ::testing::TestWithParam<RequestCase> {
protected:
    // The default member initializers have run by the time this body starts, so the transport
    // exists and the environment already refers to it.
    KarvexEngineRequest()
    {
        // Gives the transport something to reply with, since a sendable call goes all the way
        // through. The reply has no content because the tests look at what was sent: where a
        // request is expected, none of them checks how the call ended.
        m_transport->answer({500, {}, {}});
    }

    // Makes one call from start to finish and returns how it ended; the request itself is read
    // from m_transport afterwards. It may be called repeatedly within a test, with a new engine
    // each time, but the recorded requests then add up because the transport is shared.
    Ending call(Provider kind, bool streamed, std::optional<int> limit, const QString& system, const QString& user,
        const char* base = nullptr)
    {
        // Held in a local for the whole function, so the engine outlives both the draining of a
        // stream and the single call, which takes it by reference.
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, m_environment);
        // The streamed flag is given here and decides the method below as well. Both come from the
        // same argument, so the options can never disagree with the way the engine is called.
        const Karvex::Options options{limit, streamed};
        // Table rows hold no model of their own. It comes from modelOf, so changing what that
        // returns for a provider means changing the expected bodies, or for Gemini the URLs.
        Karvex::Config config{kind, modelOf(kind).id, std::nullopt};
        // Null leaves the configured address unset, as for the hosted providers in the table. The
        // local rows set it in several shapes: LM Studio's already ends in /v1 and must not get a
        // second one, Ollama's has no path and gains /v1, LocalAI's ends in a slash that must not
        // be doubled, and Docker Model Runner's gains /engines/v1.
        if (base)
            config.baseURL = QUrl(QString::fromLatin1(base));
        // A streamed call has to be read to its end before it has an ending to report, so drain
        // turns the stream into the same Ending type that callOnce returns. That lets the tests
        // treat both kinds of call alike.
        if (streamed)
            return drain(engine->stream(system, user, options, modelOf(kind), config));
        return callOnce(*engine, system, user, options, modelOf(kind), config);
    }

    // Must be declared before m_environment: members are initialized in order of declaration, and
    // the next initializer uses this pointer. The fixture keeps its own share so that the requests
    // can still be read after the engine is gone.
    std::shared_ptr<ScriptedTransport> m_transport = std::make_shared<ScriptedTransport>();
    Karvex::Environment m_environment = scriptedEnvironment(m_transport, QString::fromLatin1(key));
};

TEST_P(KarvexEngineRequest, SendsTheDocumentedRequest)
{
    // A reference is enough, as GoogleTest keeps the parameter alive while the test runs.
    const RequestCase& c = GetParam();
    const Ending ending
        = call(c.engine, c.streamed, c.limit, QString::fromUtf8(c.system), QStringLiteral("Hi"), c.base);
    // Taken after the call has ended, when whatever it sends has been recorded. The local list
    // also keeps the reference to its first element valid below.
    const QList<Karvex::HTTPRequest> requests = m_transport->requests();
    // An unsendable call has to fail on the engine's side: nothing reaches the transport and the
    // error names the cause. The return matters, because the checks below demand exactly one
    // request.
    if (c.error) {
        EXPECT_TRUE(requests.isEmpty());
        EXPECT_EQ(ending.kind, Karvex::Error::Case::encoding);
        EXPECT_EQ(ending.message, QString::fromUtf8(c.error));
        return;
    }
    // ASSERT rather than EXPECT, because first() on an empty list is not allowed and the test has
    // to stop here. Exactly one also means that the 500 reply must not lead to a second attempt.
    ASSERT_EQ(requests.size(), 1);
    const Karvex::HTTPRequest& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    // Fully encoded gives the URL in its percent-encoded form instead of one made readable for
    // display, so a difference in escaping shows up. The query is part of the string, which covers
    // Gemini's alt=sse.
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.target));
    EXPECT_EQ(request.headers, c.headers);
    EXPECT_EQ(request.body, QByteArray(c.body));
    // The same 60 seconds are expected for every provider, streamed or not, so this is not a
    // column of the table.
    EXPECT_EQ(request.transferTimeout, std::chrono::seconds(60));
}

// Runs the test above once for each row; a row added to the table is picked up without further
// changes.
INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineRequest, ::testing::ValuesIn(requestCases),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is not valid Unicode cannot be written as JSON: the call fails
// before anything is sent instead of going out without its body.
TEST_F(KarvexEngineRequest, TextThatCannotBeEncodedFailsUnsent)
{
    // 0xD800 is the first half of a UTF-16 surrogate pair, here without its second half. A QString
    // can hold it, since it stores plain 16-bit units, but there is no valid UTF-8 for it.
    const QString broken = QStringLiteral("Hi ") + QChar(0xD800);
    // The wording differs between engines and is matched exactly: there are three texts for the
    // six providers tried here.
    const std::pair<Provider, const char*> messages[] = {
        {Provider::anthropic, "Could not encode request body"},
        {Provider::openAI, "Could not encode request body"},
        {Provider::google, "Could not encode request body"},
        {Provider::groq, "Could not encode request body"},
        {Provider::huggingFace, "Failed to encode request"},
        {Provider::ollama, "Failed to encode request body"},
    };
    for (const auto& [kind, message] : messages) {
        // Both ways of calling must give the same error, so a stream has to report the failure as
        // its ending too.
        for (const bool streamed : {true, false}) {
            // The limit of 100 is needed for Anthropic, which would otherwise fail with the
            // missing max_tokens message before the text mattered. The system text is empty, so
            // the broken user text is the sole cause. The address is passed for every provider to
            // keep the loop uniform; it is the one that the Ollama rows use.
            const Ending ending = call(kind, streamed, 100, QString(), broken, "http://127.0.0.1:11434");
            // Prints the whole ending on failure, since the error case alone would not show which
            // call of the loop went wrong.
            EXPECT_EQ(ending.kind, Karvex::Error::Case::encoding) << describe(ending).toStdString();
            EXPECT_EQ(ending.message, QString::fromUtf8(message));
        }
    }
    // The transport is shared by all twelve calls, six providers times two ways, so one check at
    // the end covers every one of them.
    EXPECT_TRUE(m_transport->requests().isEmpty());
}

// Slashes, quotes, line breaks and other characters reach the provider as
// the user wrote them.
TEST_F(KarvexEngineRequest, TextIsWrittenAsCompactJsonWithSlashesPlain)
{
    call(Provider::openAI, false, {}, QStringLiteral("a/b \"q\" \\"), QStringLiteral("x\ty\u0001 é 😀"));
    // Stops the test if nothing was sent, because first() below needs an element.
    ASSERT_EQ(m_transport->requests().size(), 1);
    EXPECT_EQ(m_transport->requests().first().body,
        QByteArray(R"({"model":"gpt-4.1","instructions":"a/b \"q\" \\","input":"x\ty\u0001 )") + "\xc3\xa9 \xf0\x9f\x98\x80\"}");
}

} // namespace
