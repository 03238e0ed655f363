// INI files: a whole INI text parsed into sections and keys, looked up,
// changed and written back in one piece (sections and keys in the order they
// were created, every value quoted, lines ended with "\r\n").
//
// Reading: '#' and ';' start comments; a section is the bytes between '['
// and the next ']'; a key's name runs to the next '=' (across line ends) with
// trailing blanks cut; values are quoted ('"' or '\'', to the closing quote
// or the line end) or run to the line end or a comment, trailing blanks cut.
// Keys before the first section are dropped; of repeated keys and sections
// the first one counts; a key whose value is empty is dropped. A UTF-8
// byte-order mark is skipped. Names compare exactly, case significant.
//
// Any bytes are accepted (the parser never reads past the text's length),
// so LoadFromBytes is the entry for checking hostile input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct IniKey {
    std::string name;
    std::string value;
    int32_t index;  // creation order within the section
};

struct IniSection {
    std::string name;
    int32_t keyCounter = 0;
    int32_t index = 0;  // creation order within the file
    std::map<std::string, std::unique_ptr<IniKey>> keys;
};

class IniFile {
public:
    // The file's text comes from the save area when it exists there (and,
    // with preload, bundleOnly is clear), else from the bundle; with no file
    // the object is empty and a flush creates the file in the save area.
    IniFile(const char* fileName, bool preload, bool bundleOnly);
    // An empty nameless file (never written).
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text (null: nothing).
    void LoadFromString(const char* text);
    // Parses length bytes (need not end in a 0 byte, may hold 0 bytes).
    void LoadFromBytes(const uint8_t* bytes, size_t length);

    IniKey* GetKey(const char* section, const char* key) const;
    IniSection* FindSection(const char* section) const;
    // Stores value (null: "") under section and key, creating both when
    // missing. Names and values are stored as the flushed text reads back:
    // carriage returns and line feeds become spaces; ']' in a section name,
    // '=' in a key name and a '[', '#' or ';' that would begin it (or '#' or
    // ';' that would end it) become '_'; blanks around a key name are
    // dropped; a value holding both quote kinds has its '"' made '\''.
    // Section "SYSTEM_COMMAND" is not stored: key "INI_FILE_FLUSH"
    // with value "NOW" flushes at once. False for a missing name.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The whole text (VN_FREE it), written to the file first when changed and
    // named. A failed write keeps the changed flag (and is logged).
    char* Flush();

    // The sections in creation order (index 0 first); null past the end.
    const IniSection* SectionAt(int32_t order) const;
    int32_t SectionCount() const { return int32_t(m_Sections.size()); }
    bool Changed() const { return m_Changed != 0; }

    std::string m_FileName;  // empty for a file made from a text
    bool m_HasName = false;
    uint8_t m_Changed = 0;
    int32_t m_SectionCounter = 0;
    int32_t m_LineCount = 0;
    std::map<std::string, std::unique_ptr<IniSection>> m_Sections;

private:
    void Parse(const char* text, size_t length);
    IniSection* AddSection(const std::string& name);
};
