/*
 * Generates the configuration documents the benchmarks run on and puts them on disk. A document is
 * built as a JSON tree from the mode count alone, serialised to text, and written to config.json
 * in a temporary directory. A static map keeps one directory per count, so a later call with the
 * same count returns the existing path without building anything.
 */
#include "documents.h"

#include "json_written.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {

// Pieces of prompt text; several carry characters outside ASCII, which the file keeps as \u
// escapes (one of them beyond U+FFFF, written as a surrogate pair).
const char* const prompt_parts[] = {
    "Translate the selected text into English and keep its tone. ",
    "R\xC3\xA9sum\xC3\xA9 en fran\xC3\xA7"
    "ais, s'il vous pla\xC3\xAEt \xE2\x80\x94 "
    "\xC2\xAB"
    "court\xC2\xBB et pr\xC3\xA9"
    "cis. ",
    "Fasse den Text f\xC3\xBCr die \xC3\x9C"
    "bersicht zusammen. ",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE7\xAD\x94\xE3\x81\x88\xE3\x81\xA6 ",
    "Answer in three short sentences.\nUse plain words; no lists. ",
    "Mark every change with \xE2\x9C\x8E and finish with \xF0\x9F\x9A\x80. ",
    "Quote \"exactly\" what you change, and keep C:\\paths as they are. ",
};

std::string prompt_for(std::size_t index) {
    std::string prompt = "Prompt " + std::to_string(index) + ". ";
    const std::size_t count = sizeof(prompt_parts) / sizeof(prompt_parts[0]);
    // Parts are taken in turn from one that depends on the index (index 8 starts at part 1 of 0 to
    // 6). Whole parts are added until 320 bytes are reached, so no UTF-8 sequence is cut.
    for (std::size_t k = 0; prompt.size() < 320; ++k)
        prompt += prompt_parts[(index + k) % count];
    return prompt;
}

} // namespace

hotkeys::Json make_document(std::size_t modes) {
    using hotkeys::Json;
    Json doc = Json::object();
    doc["api_key"] = "sk-bench-0123456789abcdef";
    doc["version"] = 3;
    Json list = Json::array();
    static const char keys[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = 0; i < modes; ++i) {
        Json mode = Json::object();
        // BM_follow_change finds a mode by this text; the space after the number keeps "Mode 1 "
        // from matching "Mode 10".
        mode["name"] = "Mode " + std::to_string(i + 1) +
                       " \xC2\xB7 \xC3\x9C"
                       "bersetzen";
        // Both patterns repeat after 36 modes, so modes 0 and 36 share ctrl+alt+a+shift; the
        // tooltip benchmark needs such shared hotkeys.
        mode["hotkey"] = std::string("ctrl+alt+") + keys[i % 36] + (i % 3 == 0 ? "+shift" : "");
        mode["prompt"] = prompt_for(i);
        mode["icon"] = "\xE2\x9C\x8E";
        mode["options"] = {{"temperature", 0.25}, {"enabled", i % 2 == 0}, {"max_tokens", 512}};
        list.push_back(std::move(mode));
    }
    doc["modes"] = std::move(list);
    doc["window"] = {{"width", 640}, {"height", 480}, {"remember", true}};
    doc["recent"] = Json::array({"Mode 1", nullptr});
    return doc;
}

std::string make_config_text(std::size_t modes) {
    return test_support::write_json(make_document(modes));
}

QString config_dir(std::size_t modes) {
    static std::map<std::size_t, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[modes];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                              QStringLiteral("/settings-bench-XXXXXX"));
        if (!dir->isValid())
            throw std::runtime_error("cannot make a temporary directory");
        QFile file(dir->filePath(QStringLiteral("config.json")));
        const std::string text = make_config_text(modes);
        // A short write counts as a failure too. The file closes at the end of this block, which
        // flushes it before the path is returned.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()))
            throw std::runtime_error("cannot write config.json");
    }
    return dir->path();
}

} // namespace bench
