/*
 * Reads INI text into sections and keys held by name, lets them be looked up, changed and deleted,
 * and turns them back into text. The constructor and both load methods pass their text to Parse,
 * which drives the Parser one section header or key at a time. Maps give the lookup, while a
 * running index on each section and key remembers the order of arrival for Flush and SectionAt.
 * Changes stay in memory, marked by m_Changed, until Flush writes the file. Names and values are
 * adapted when they are written, so that Flush can put them out as they stand.
 */
#include "runner/IO/IniFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

namespace ini_file {

// One pass over an INI text; never reads at or past length.
class Parser {
public:
    // Starts after a UTF-8 byte order mark if there is one. The text is not copied and must
    // outlive the parser; lines is the caller's counter, which is added to and not reset.
    Parser(const char* text, size_t length, int32_t* lines) : text_(text), length_(length), lines_(lines) {
        pos_ = length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    }

    // Read fills name and value. Dropped means a key without a value, after which reading goes on.
    // None means that no key follows: a section starts, the text ends or no '=' is left.
    enum class KeyResult { Read, Dropped, None };

    bool AtSectionStart() const { return pos_ < length_ && text_[pos_] == '['; }
    bool AtEnd() const { return pos_ >= length_; }

    // Searches forward for the next '[' and takes everything up to the following ']' as the name,
    // untrimmed. Without a complete pair the position stays after the skipped blanks and the
    // result is false.
    bool ReadSection(std::string* name) {
        SkipWhite();
        const void* open = std::memchr(text_ + pos_, '[', length_ - pos_);
        if (open == nullptr) return false;
        const size_t start = size_t(static_cast<const char*>(open) - text_) + 1;
        const void* close = std::memchr(text_ + start, ']', length_ - start);
        if (close == nullptr) return false;
        const size_t end = size_t(static_cast<const char*>(close) - text_);
        name->assign(text_ + start, end - start);
        pos_ = end + 1;
        return true;
    }

    KeyResult ReadKey(std::string* name, std::string* value) {
        SkipWhite();
        if (pos_ >= length_ || text_[pos_] == '[') return KeyResult::None;
        const void* equals = std::memchr(text_ + pos_, '=', length_ - pos_);
        if (equals == nullptr) {
            // Without another '=' there can be no further key, so the rest is given up and Parse
            // stops.
            pos_ = length_;
            return KeyResult::None;
        }
        const size_t eq = size_t(static_cast<const char*>(equals) - text_);
        // Trims backwards from the '=', so "speed  =5" yields "speed".
        size_t nameEnd = eq;
        while (nameEnd > pos_ && IsSkipped(text_[nameEnd - 1])) --nameEnd;
        name->assign(text_ + pos_, nameEnd - pos_);
        // In "a=\nb=2" the skip after the '=' passes the line feed and stops at b: a is dropped
        // and b is read next. A final "a=" with no line feed after it is still read, with an empty
        // value.
        pos_ = eq + 1;
        // An empty value (or only a comment) before the line end: no key.
        if (SkipWhite()) return KeyResult::Dropped;

        // A quoted value keeps its blanks and comment marks and may be empty, which is why Flush
        // puts quotes around everything. It ends at the same kind of quote or at the line end, and
        // the rest of the line after a closing quote is ignored.
        if (pos_ < length_ && (text_[pos_] == '"' || text_[pos_] == '\'')) {
            const char quote = text_[pos_++];
            const size_t start = pos_;
            while (pos_ < length_ && text_[pos_] != quote && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
            value->assign(text_ + start, pos_ - start);
            if (pos_ < length_ && text_[pos_] == quote) {
                while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
            }
            return KeyResult::Read;
        }
        const size_t start = pos_;
        // An unquoted value also ends at a comment mark: "5 ; lives" gives "5" once the blanks
        // before the mark are trimmed.
        while (pos_ < length_ && text_[pos_] != '\r' && text_[pos_] != '\n' && text_[pos_] != '#' &&
               text_[pos_] != ';')
            ++pos_;
        size_t end = pos_;
        while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
        value->assign(text_ + start, end - start);
        return KeyResult::Read;
    }

private:
    static bool IsSkipped(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';';
    }

    // Steps over blanks and comments; true when a line feed was passed.
    bool SkipWhite() {
        bool passedLineFeed = false;
        while (pos_ < length_ && IsSkipped(text_[pos_])) {
            const char c = text_[pos_];
            // A comment takes its line feed with it, so "a= ; note" counts as a key without a
            // value. A comment that ends the text passes no line feed.
            if (c == '#' || c == ';') {
                while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
                if (pos_ < length_) {
                    ++pos_;
                    ++*lines_;
                    passedLineFeed = true;
                }
            } else {
                if (c == '\n') {
                    ++*lines_;
                    passedLineFeed = true;
                }
                ++pos_;
            }
        }
        return passedLineFeed;
    }

    const char* text_;
    size_t length_;
    size_t pos_ = 0;
    int32_t* lines_;
};

// Written names and values are rewritten so that the flushed text reads back
// as exactly what was written, never as other keys or sections.

// Line ends inside a name or value would start new keys or sections when
// the file is read again.
std::string Flatten(const char* text) {
    // Null becomes an empty string. Each line end character turns into one blank, so the length
    // stays the same.
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// A section name ends at its first ']'.
std::string SectionName(const char* text) {
    std::string out = Flatten(text);
    // Otherwise "a]b" would read back as section "a".
    std::replace(out.begin(), out.end(), ']', '_');
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A key name ends at its first '='; the reader skips blanks and comments
// before it, so a leading '[', '#' or ';' would start a section or a comment,
// and it trims blanks and comment marks after it.
std::string KeyName(const char* text) {
    // For example " #x=1 " becomes "_x_1". The blanks must go before the first and last characters
    // are checked, or they would hide the '#'.
    std::string out = Flatten(text);
    std::replace(out.begin(), out.end(), '=', '_');
    size_t first = 0, last = out.size();
    while (first < last && IsBlank(out[first])) ++first;
    while (last > first && IsBlank(out[last - 1])) --last;
    out = out.substr(first, last - first);
    if (!out.empty() && (out.front() == '[' || out.front() == '#' || out.front() == ';')) out.front() = '_';
    if (!out.empty() && (out.back() == '#' || out.back() == ';')) out.back() = '_';
    return out;
}

// A value is written between quotes and read up to the next one of the same
// kind: a value holding both kinds has its '"' written as '\''.
std::string KeyValue(const char* text) {
    std::string out = Flatten(text);
    // With both kinds present neither could enclose the value. After the change only apostrophes
    // remain and Flush encloses it in '"'.
    if (out.find('"') != std::string::npos && out.find('\'') != std::string::npos)
        std::replace(out.begin(), out.end(), '"', '\'');
    return out;
}

}  // namespace ini_file

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool preload, bool bundleOnly) {
    if (fileName == nullptr) return;
    m_FileName = fileName;
    m_HasName = true;
    int32_t size = 0;
    uint8_t* text = nullptr;
    // A file in the save area takes precedence over the bundled one; only preload together with
    // bundleOnly skips that check.
    const bool fromSave = !(preload && bundleOnly) && LoadSave_SaveFileExists(fileName);
    text = fromSave ? LoadSave_ReadSaveFile(fileName, &size) : LoadSave_ReadBundleFile(fileName, &size);
    // The name is already set, so an object without a file starts empty and can still be written
    // under that name.
    if (text == nullptr) return;
    Parse(reinterpret_cast<const char*>(text), size_t(size));
    VN_FREE(text);
}

IniFile::~IniFile() = default;

// Adds to what is loaded already: Parse clears nothing, and a section that exists keeps its keys
// and gains none from the new text.
void IniFile::LoadFromString(const char* text) {
    if (text == nullptr) return;
    const std::string copy(text);
    Parse(copy.data(), copy.size());
}

void IniFile::LoadFromBytes(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return;
    const std::vector<char> copy(bytes, bytes + length);
    Parse(copy.data(), copy.size());
}

// The caller must have checked that the name is absent, since the map would not take a second
// section under it. The returned pointer stays valid while the map holds the section, because the
// object itself does not move.
IniSection* IniFile::AddSection(const std::string& name) {
    auto section = std::make_unique<IniSection>();
    section->name = name;
    section->index = m_SectionCounter++;
    IniSection* raw = section.get();
    m_Sections.emplace(name, std::move(section));
    return raw;
}

// The first occurrence wins for sections and keys alike: "[a] x=1", "x=2" and a second "[a]" with
// "y=3", each on its own line, leave section a with x=1 only. Loading does not set m_Changed.
void IniFile::Parse(const char* text, size_t length) {
    ini_file::Parser parser(text, length, &m_LineCount);
    std::string name, value;
    // Keys before the first section are passed over.
    if (!parser.ReadSection(&name)) return;
    // A null current means that the keys that follow are read but not stored.
    IniSection* current = m_Sections.count(name) != 0 ? nullptr : AddSection(name);
    while (!parser.AtEnd()) {
        const auto result = parser.ReadKey(&name, &value);
        if (result == ini_file::Parser::KeyResult::Read) {
            if (current == nullptr || current->keys.count(name) != 0) continue;
            auto key = std::make_unique<IniKey>();
            key->name = name;
            key->value = value;
            key->index = current->keyCounter++;
            current->keys.emplace(name, std::move(key));
        } else if (result == ini_file::Parser::KeyResult::None) {
            // After None only a section header lets the loop go on; the end of the text or a
            // header without ']' ends it.
            if (!parser.AtSectionStart() || !parser.ReadSection(&name)) break;
            // A repeated section's keys are read and kept nowhere.
            current = m_Sections.count(name) != 0 ? nullptr : AddSection(name);
        }
    }
}

// The key stays owned by this object; the pointer is good until the key or its section is deleted.
IniKey* IniFile::GetKey(const char* section, const char* key) const {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    const auto it = s->keys.find(key);
    return it != s->keys.end() ? it->second.get() : nullptr;
}

IniSection* IniFile::FindSection(const char* section) const {
    if (section == nullptr) return nullptr;
    const auto it = m_Sections.find(section);
    return it != m_Sections.end() ? it->second.get() : nullptr;
}

// Creates the section and the key where they are missing. An existing key keeps its index, and
// with it its place in the file.
bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    m_Changed = 1;
    // This section name is a command and is never stored. Only INI_FILE_FLUSH with NOW does
    // something, and since m_Changed was set above, the file is written even if no key was
    // altered; the returned text is not needed and is freed.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            VN_FREE(Flush());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    // The lookup must use the adapted names, as those are the ones stored; with the raw name, a
    // second write of "a=b" would miss the stored "a_b".
    const std::string sectionName = ini_file::SectionName(section);
    const std::string keyName = ini_file::KeyName(key);
    IniSection* s = FindSection(sectionName.c_str());
    if (s == nullptr) s = AddSection(sectionName);
    auto it = s->keys.find(keyName);
    if (it == s->keys.end()) {
        auto created = std::make_unique<IniKey>();
        created->name = keyName;
        created->index = s->keyCounter++;
        it = s->keys.emplace(keyName, std::move(created)).first;
    }
    it->second->value = ini_file::KeyValue(value);
    return true;
}

// Only a real removal marks a change. A section that loses its last key remains and is flushed as
// a bare header.
bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    if (s->keys.erase(key) == 0) return false;
    m_Changed = 1;
    return true;
}

bool IniFile::DeleteSection(const char* section) {
    if (section == nullptr || m_Sections.erase(section) == 0) return false;
    m_Changed = 1;
    return true;
}

// The order is a rank, not the stored index: when the section with index 1 of 0, 1 and 2 is
// deleted, order 1 finds index 2. Each call sorts all sections anew.
const IniSection* IniFile::SectionAt(int32_t order) const {
    if (order < 0 || order >= int32_t(m_Sections.size())) return nullptr;
    std::vector<const IniSection*> ordered;
    ordered.reserve(m_Sections.size());
    for (const auto& entry : m_Sections) ordered.push_back(entry.second.get());
    std::sort(ordered.begin(), ordered.end(), [](const IniSection* a, const IniSection* b) { return a->index < b->index; });
    return ordered[size_t(order)];
}

// Builds the text in order of arrival, whether or not a file is written. The caller owns the
// result and releases it with VN_FREE; it is null when the allocation fails.
char* IniFile::Flush() {
    std::vector<const IniSection*> sections;
    for (const auto& entry : m_Sections) sections.push_back(entry.second.get());
    std::sort(sections.begin(), sections.end(),
              [](const IniSection* a, const IniSection* b) { return a->index < b->index; });
    std::string text;
    for (const IniSection* s : sections) {
        text += '[';
        text += s->name;
        text += "]\r\n";
        std::vector<const IniKey*> keys;
        for (const auto& entry : s->keys) keys.push_back(entry.second.get());
        std::sort(keys.begin(), keys.end(), [](const IniKey* a, const IniKey* b) { return a->index < b->index; });
        for (const IniKey* k : keys) {
            // A value holding '"' reads back whole only inside apostrophes.
            const char quote = k->value.find('"') != std::string::npos && k->value.find('\'') == std::string::npos
                                   ? '\''
                                   : '"';
            text += k->name;
            text += '=';
            text += quote;
            text += k->value;
            text += quote;
            text += "\r\n";
        }
    }
    // An unchanged or nameless object writes no file. After a failed write m_Changed stays set, so
    // the next Flush tries again.
    if (m_Changed != 0 && m_HasName) {
        if (LoadSave_WriteSaveFile(m_FileName.c_str(), text.data(), int32_t(text.size()))) {
            m_Changed = 0;
        } else {
            g_DebugConsole->Output("INI file %s could not be written\n", m_FileName.c_str());
        }
    }
    char* result = static_cast<char*>(VN_ALLOC(text.size() + 1, false));
    if (result != nullptr) std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}
