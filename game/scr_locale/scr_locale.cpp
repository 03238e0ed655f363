// scr_locale: languages and texts. The built-in English table, the
// translation file "localization.csv", the languages the player can choose,
// the current one (kept in "settings.ini"), and loc(key).
//
// The language fonts are in scr_locale_fonts.cpp.
#include "game/scr_locale/scr_locale.h"

#include "game/scr_locale/scr_locale_fonts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace scr_locale {

// Builds the text table the game draws from and answers key lookups against it. Control starts at
// locale_init, which fills the built-in English struct, parses the translation file, works out
// which languages can be offered, and then makes one current. The scripts pass data to one another
// through globals, so that order matters: the offered list is read from the parsed table, and
// locale_set checks a code against the offered list before merging texts. CsvRecords and CsvSplit
// turn raw lines into records and fields for the loader. After start-up, loc reads the merged
// struct, and locale_cycle rebuilds it and stores the new choice.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(file_exists, "file_exists");
VNL_BUILTIN(file_text_open_read, "file_text_open_read");
VNL_BUILTIN(file_text_eof, "file_text_eof");
VNL_BUILTIN(file_text_read_string, "file_text_read_string");
VNL_BUILTIN(file_text_readln, "file_text_readln");
VNL_BUILTIN(file_text_close, "file_text_close");
VNL_BUILTIN(string_trim, "string_trim");
VNL_BUILTIN(string_upper, "string_upper");
VNL_BUILTIN(ini_open, "ini_open");
VNL_BUILTIN(ini_close, "ini_close");
VNL_BUILTIN(ini_read_string, "ini_read_string");
VNL_BUILTIN(ini_write_string, "ini_write_string");
VNL_BUILTIN(os_get_language, "os_get_language");
VNL_BUILTIN(os_get_region, "os_get_region");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_BUILTIN(variable_struct_names_count, "variable_struct_names_count");
VNL_BUILTIN(show_debug_message, "show_debug_message");
// The code of the current language. locale_set writes it only after checking the code against
// locale_langs, so after start-up it holds an offered code.
VNL_VAR(locale_id);
// The built-in English struct, key to text. locale_init fills it once and locale_set copies from
// it, so it stays unchanged when the language changes.
VNL_VAR(locale_en);
// Language code to a struct of key to text, as read from the file. A language without a column has
// no entry here, so readers test the result with is_struct before using it.
VNL_VAR(locale_table);
// Array of offered codes with "en" at index 0. It is never empty, which locale_cycle needs for its
// modulo.
VNL_VAR(locale_langs);
// The merged texts of the current language, and the only table loc reads. locale_set replaces it
// with a new struct each time, so no text of the previous language is left behind.
VNL_VAR(locale_strings);
VNL_VAR(locale_init);
VNL_VAR(locale_load_csv);
VNL_VAR(locale_csv_split);
VNL_VAR(locale_available);
VNL_VAR(locale_system);
VNL_VAR(locale_set);
VNL_VAR(locale_cycle);
VNL_VAR(loc);
VNL_VAR(locale_font_file);
VNL_VAR(ui_font);
VNL_VAR(ui_font_small);
VNL_VAR(locale_font_ink_h);
VNL_VAR(locale_font_fit);
VNL_VAR(locale_font_load);
VNL_STRING(empty, "");
VNL_STRING(en, "en");
// Section "game" and key "language" are used both by the read in locale_init and by the write in
// locale_cycle. They must stay the same in both places, or a stored choice is not found at the
// next start.
VNL_STRING(game, "game");
VNL_STRING(language, "language");
VNL_STRING(settings_ini, "settings.ini");
VNL_STRING(localization_csv, "localization.csv");

// Publishes each script as a global method, the font scripts from the fonts namespace included. No
// text is loaded here; that waits for locale_init. A new script follows the same pattern in three
// places: a VNL_VAR name, a line here and a row in the table at the end of the file.
VNL_GLOBAL_SCRIPT(scr_locale) {
    vnl::SetGlobal(var_locale_font_file, vnl::Method(self, fonts::vnl_Script_locale_font_file));
    vnl::SetGlobal(var_ui_font, vnl::Method(self, fonts::vnl_Script_ui_font));
    vnl::SetGlobal(var_ui_font_small, vnl::Method(self, fonts::vnl_Script_ui_font_small));
    vnl::SetGlobal(var_locale_font_ink_h, vnl::Method(self, fonts::vnl_Script_locale_font_ink_h));
    vnl::SetGlobal(var_locale_font_fit, vnl::Method(self, fonts::vnl_Script_locale_font_fit));
    vnl::SetGlobal(var_locale_font_load, vnl::Method(self, fonts::vnl_Script_locale_font_load));
    vnl::SetGlobal(var_locale_init, vnl::Method(self, vnl_Script_locale_init));
    vnl::SetGlobal(var_locale_load_csv, vnl::Method(self, vnl_Script_locale_load_csv));
    vnl::SetGlobal(var_locale_csv_split, vnl::Method(self, vnl_Script_locale_csv_split));
    vnl::SetGlobal(var_locale_available, vnl::Method(self, vnl_Script_locale_available));
    vnl::SetGlobal(var_locale_system, vnl::Method(self, vnl_Script_locale_system));
    vnl::SetGlobal(var_locale_set, vnl::Method(self, vnl_Script_locale_set));
    vnl::SetGlobal(var_locale_cycle, vnl::Method(self, vnl_Script_locale_cycle));
    vnl::SetGlobal(var_loc, vnl::Method(self, vnl_Script_loc));
    return result;
}

namespace {

// One built-in text. Both pointers refer to string literals, which live for the whole run, so
// nothing has to free them.
struct EnglishText {
    const char* key;
    // A line break here is a real newline byte, because the C++ compiler has already turned the
    // escape into one. Texts from the file reach the same form through ReplaceAll in
    // locale_load_csv.
    const char* text;
};

// The built-in English texts, in the table's order.
const EnglishText kEnglish[] = {
    {"hud_food", "FOOD"},
    {"hud_water", "WATER"},
    {"hud_length", "LENGTH"},
    {"hud_points", "POINTS"},
    {"hud_wind", "WIND"},
    {"hud_cm", "cm"},
    {"hud_in", "in"},
    {"wind_tooltip", "Wind strength and direction"},
    {"points_tooltip", "Upgrade points"},
    {"points_till_next", "till next point"},
    {"hud_next_point", "next in"},
    {"button_upgrades", "UPGRADES"},
    {"button_close", "CLOSE"},
    {"button_add_node", "ADD NODE"},
    {"button_build_mushroom", "BUILD MUSHROOM"},
    {"button_release_spores", "RELEASE SPORES"},
    {"button_regenerate", "REGENERATE"},
    {"hint_needs_water", "NEEDS WATER"},
    {"hint_too_crowded", "TOO CLOSE TO ANOTHER MUSHROOM"},
    {"hint_no_nodes_in_water", "NO NODES IN WATER"},
    {"perk_red", "POWER OF FAUNA SHROOM"},
    {"perk_blue", "POWER OF WATER SHROOM"},
    {"perk_green", "POWER OF FLORA SHROOM"},
    {"perk_yellow", "POWER OF LIGHT SHROOM"},
    {"perk_purple", "POWER OF COSMOS SHROOM"},
    {"perk_red_desc", "Scares off squirrels forever"},
    {"perk_blue_desc", "Shoots mycelia from every node in a random direction"},
    {"perk_green_desc", "Reduces food price for all mushrooms by 25%"},
    {"perk_yellow_desc", "Increases all production and restoration speed by 50%"},
    {"perk_purple_desc", "Adds glow to your mycelia and sends a purple pulse once in a while.\n\nPress F to turn it on/off"},
    {"hint_no_mutations", "UNLOCK A MUSHROOM IN THE UPGRADE TREE"},
    {"button_resume", "RESUME"},
    {"button_main_menu", "MAIN MENU"},
    {"button_quit", "QUIT"},
    {"button_black_metal", "BLACK METAL"},
    {"button_units", "UNITS"},
    {"units_metric", "METRIC"},
    {"units_imperial", "IMPERIAL"},
    {"toggle_on", "ON"},
    {"toggle_off", "OFF"},
    {"button_display_mode", "SCREEN"},
    {"display_fullscreen", "FULLSCREEN"},
    {"display_windowed", "WINDOWED"},
    {"button_window_size", "WINDOW"},
    {"volume_sfx", "SFX"},
    {"volume_music", "MUSIC"},
    {"title_new_game", "New Game"},
    {"title_load_game", "Load Game"},
    {"slot_title_new", "CHOOSE A SLOT"},
    {"slot_title_load", "LOAD GAME"},
    {"slot_label", "Slot"},
    {"slot_empty", "Empty"},
    {"slot_back", "Back"},
    {"slot_name_prompt", "NAME YOUR MYCELIUM"},
    {"slot_name_hint", "ENTER to start, ESC to go back"},
    {"slot_overwrites", "Overwrites"},
    {"slot_default_name", "Mycelium"},
    {"title_settings", "Settings"},
    {"title_credits", "Credits"},
    {"credits_vorrin_hask", "vorrin hask"},
    {"credits_art_ui", "art & ui"},
    {"credits_tqv_qa", "tqv & qa"},
    {"credits_forest_assets", "forest assets"},
    {"title_exit", "Exit"},
    {"tut_shoot", "Shoot a hypha from a mushroom."},
    {"tut_node", "Right-click a hypha branch to build a node for another shot (Alt + click: at once)."},
    {"tut_salt", "Eat salt to build nodes and mushrooms."},
    {"tut_water", "Drink water to shoot hyphae."},
    {"tut_xp", "Your mycelia size is your experience."},
    {"tut_upgrade", "Upgrade your mycelia."},
    {"tut_mushrooms", "Build mushrooms on the ground for different purposes."},
    {"tut_rain", "Hyphae shots don't cost any water during the rain."},
    {"tut_clay", "This is clay. Your shots are shorter here."},
    {"tut_final", "EAT. DRINK. GROW."},
    {"tasks_title", "EVOLUTION TASKS"},
    {"goal_tasks_title", "CONGRATULATION!"},
    {"goal_tasks_text", "You've finished all evolution tasks.\nNow you are ready for something bigger.\nAchieving each can result in finishing the game\n(but you can keep playing afterwards nonetheless)."},
    {"goal_migration_title", "THE\nGREAT\nMIGRATION"},
    {"goal_magic_title", "FIND ALL\nFIVE MAGIC\nMUSHROOMS"},
    {"goal_migration_label", "THE GREAT MIGRATION"},
    {"goal_magic_label", "FIVE MAGIC MUSHROOMS"},
    {"goal_migration_done", "Congrats! You are ready for Great Migration!"},
    {"goal_magic_done", "Congrats! You have collected 5 magic mushrooms!\nNow you are a superior organism in the forest!"},
    {"goal_button_grow", "Let's grow!"},
    {"goal_button_spores", "Shoot spores"},
    {"goal_item_spores", "Spore mushrooms"},
    {"goal_item_water", "Water"},
    {"goal_item_food", "Food"},
    {"goal_item_green", "Flora Shroom"},
    {"goal_item_yellow", "Light Shroom"},
    {"goal_item_purple", "Cosmos Shroom"},
    {"goal_item_blue", "Water Shroom"},
    {"goal_item_red", "Fauna Shroom"},
    {"goal_button_exit", "Main menu"},
    {"goal_button_continue", "Continue"},
    {"task_absorption", "Upgrade Absorption"},
    {"task_shot_range", "Upgrade shot range"},
    {"task_water", "Drink 1000 water from underground pools"},
    {"task_rain_point", "Gain 1 upgrade point during the rain"},
    {"task_spores", "Shoot spores"},
    {"task_food", "Produce 30 food"},
    {"task_build", "Build 5 Mushrooms"},
    {"task_hedgehog", "Scare off the Hedgehog"},
    {"task_grow", "Grow 10000 cm"},
    {"task_trees", "Build 2 mushrooms on trees"},
    {"task_stinky", "Build 2 Stinky mushrooms"},
    {"pause_hint", "ESC to resume"},
    {"trunk_hyphae", "HYPHAE"},
    {"trunk_fruiting", "FRUITING BODIES"},
    {"trunk_enzymes", "ENZYMES"},
    {"upgrade_level", "LV"},
    {"upgrade_max", "MAX"},
    {"upgrade_cost", "COST"},
    {"upgrade_locked", "LOCKED"},
    {"upgrade_coming_later", "COMING LATER"},
    {"upgrade_no_points", "NOT ENOUGH POINTS"},
    {"build_none", "UNLOCK MUSHROOMS IN THE UPGRADE TREE"},
    {"upgrade_requires", "NEEDS"},
    {"upgrade_grow", "CLICK TO GROW"},
    {"tree_hint", "DRAG TO PAN    WHEEL TO ZOOM    CLICK A NODE TO GROW IT"},
    {"tree_recentre", "RECENTRE"},
    {"button_logo", "LOGO"},
    {"logo_title", "BLACK METAL BAND LOGO GENERATOR"},
    {"logo_typing_hint", "ENTER TO GROW IT    BACKSPACE TO ERASE    LATIN LETTERS ONLY"},
    {"logo_grown_hint", "REROLL FOR ANOTHER GROWTH    EDIT TO RENAME"},
    {"logo_empty", "TYPE SOMETHING UNHOLY"},
    {"logo_caret", "_"},
    {"button_reroll", "REROLL"},
    {"button_grow", "GROW"},
    {"button_edit", "EDIT"},
    {"button_clear", "CLEAR"},
    {"upg_origin", "Origin"},
    {"upg_origin_desc", "Where the network started. Everything grows down from here."},
    {"upg_symbiosis", "Symbiosis"},
    {"upg_symbiosis_desc", "A future trunk. Nothing to grow here yet."},
    {"upg_shot_range", "Shot Range"},
    {"upg_shot_range_desc", "Mycelium reaches further with every shot."},
    {"upg_shot_width", "Shot Width"},
    {"upg_shot_width_desc", "Growth fans out wider to the sides."},
    {"upg_water_efficiency", "Water Efficiency"},
    {"upg_water_efficiency_desc", "Each shot spends less water."},
    {"upg_node_efficiency", "Node Efficiency"},
    {"upg_node_efficiency_desc", "Building a node costs less food."},
    {"upg_budding_chance", "Budding Chance"},
    {"upg_budding_chance_desc", "Chance a free node buds at the tip of a shot."},
    {"upg_soil_penetration", "Soil Penetration"},
    {"upg_soil_penetration_desc", "Push through dense soil with less resistance."},
    {"upg_unlock_spore", "Spore Mushroom"},
    {"upg_unlock_spore_desc", "Allows building spore mushrooms on the surface."},
    {"upg_spore_count", "Spore Count"},
    {"upg_spore_count_desc", "More spores released per puff."},
    {"upg_spore_lightness", "Spore Lightness"},
    {"upg_spore_lightness_desc", "Lighter spores travel further on the wind."},
    {"upg_spore_quality", "Spore Quality"},
    {"upg_spore_quality_desc", "Higher chance a landed spore roots into a node."},
    {"upg_unlock_predator", "Predator Mushroom"},
    {"upg_unlock_predator_desc", "Allows building predator mushrooms that trap flies."},
    {"upg_predator_digestion", "Digestion Speed"},
    {"upg_predator_digestion_desc", "Predator mushrooms bring in food more often."},
    {"upg_predator_yield", "Predator Yield"},
    {"upg_predator_yield_desc", "More food from every caught fly."},
    {"upg_unlock_repeller", "Repeller Mushroom"},
    {"upg_unlock_repeller_desc", "Allows building repeller mushrooms that scare animals."},
    {"upg_unlock_experience", "Experience Mushroom"},
    {"upg_unlock_experience_desc", "Allows building experience mushrooms. Each gives an upgrade point every three minutes; every next mushroom is more expensive. Crows find them a treat and keep coming for them - guard them well."},
    {"upg_unlock_stinky", "Stinky Mushroom"},
    {"upg_unlock_stinky_desc", "Allows building stinky mushrooms. A red stench rises from them that drives off squirrels and crows."},
    {"upg_stinky_width", "Stench Width"},
    {"upg_stinky_width_desc", "The stench of stinky mushrooms rises in a wider funnel, and at the top level a wider column, keeping squirrels and crows further off."},
    {"upg_repeller_autoregen", "Repeller Auto Regen"},
    {"upg_repeller_autoregen_desc", "A spent repeller recharges by itself: in 5 minutes, one less per level, down to 1."},
    {"upg_repeller_regen_cost", "Repeller Regen Cost"},
    {"upg_repeller_regen_cost_desc", "Regenerating a spent repeller costs less food."},
    {"upg_unlock_tree", "Water Mushroom"},
    {"upg_unlock_tree_desc", "Allows building water mushrooms on tree trunks."},
    {"upg_tree_water_yield", "Water Yield"},
    {"upg_tree_water_yield_desc", "More water from every drop."},
    {"upg_tree_drop_rate", "Drop Rate"},
    {"upg_tree_drop_rate_desc", "Drops fall more often."},
    {"upg_unlock_digger", "Digger Mushroom"},
    {"upg_unlock_digger_desc", "Allows building digger mushrooms. Each one fires ten thick strands through the soil, breaking through stone."},
    {"upg_digger_length", "Digger Length"},
    {"upg_digger_length_desc", "Digger mushroom strands grow longer, up to three times the length."},
    {"upg_unlock_absorption", "Absorption"},
    {"upg_unlock_absorption_desc", "Mycelium reaches out to fallen leaves and decomposes them."},
    {"upg_absorption_speed", "Absorption Speed"},
    {"upg_absorption_speed_desc", "Decompose leaves faster."},
    {"upg_absorption_yield", "Absorption Yield"},
    {"upg_absorption_yield_desc", "More food from every leaf."},
    {"upg_unlock_protein", "Protein Absorption"},
    {"upg_unlock_protein_desc", "Mycelium wraps earthworms that crawl close, holds them still and digests them."},
    {"upg_unlock_parasitism", "Consumptor Mushroom"},
    {"upg_unlock_parasitism_desc", "Allows building consumptor mushrooms on trees, stumps and fallen trees. They slowly eat them away into food; the more on one, the sooner it is gone."},
    {"upg_parasitism_speed", "Consumptor Speed"},
    {"upg_parasitism_speed_desc", "Consumptor mushrooms eat faster."},
    {"upg_parasitism_yield", "Consumptor Yield"},
    {"upg_parasitism_yield_desc", "More food from everything consumptor mushrooms eat."},
    {"button_language", "LANGUAGE"},
    {"language_name", "ENGLISH"},
    {"debug_title", "BALANCE (F1 to close)"},

};

// The twelve languages the game knows, in offering order.
const char* const kKnownCodes[] = {"en", "de", "fr", "es", "it", "pt-BR", "ru", "uk", "zh-Hant", "zh-Hans", "ko", "ja"};

// Wraps bytes as a script string. It goes through c_str(), so the text ends at the first zero byte
// if s holds one.
vnl::Local Text(const std::string& s) {
    vnl::Local v;
    RValue_SetString(&v, s.c_str());
    return v;
}

// The bytes of a string value; empty for any other value.
std::string Bytes(const RValue& v) {
    // Numbers, undefined and structs all become an empty string here, so callers can test for
    // empty instead of checking the kind first.
    if (RValue_Kind(&v) != VALUE_STRING) return {};
    const char* t = RValue_StringText(&v);
    return t != nullptr ? std::string(t) : std::string();
}

// The kind is checked as well as the bytes because Bytes gives an empty string for a non-string
// value, which would otherwise equal an empty s.
bool IsText(const RValue& v, const std::string& s) { return RValue_Kind(&v) == VALUE_STRING && Bytes(v) == s; }

// Every occurrence of from replaced by to, left to right, without rescanning.
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
    // The argument from must not be empty: an empty needle is found again at the same place and
    // the loop would never advance. Replaced text is not searched again, so four quotes with pairs
    // made single give two quotes, not one: hits at 0 and 2, then the search from 4 finds nothing.
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out += to;
    }
    // Copies what follows the last hit, or the whole string when there was none. The position may
    // equal the length, in which case nothing is added.
    out.append(s, at, std::string::npos);
    return out;
}

// Used for two decisions in AddLine: which separator the file uses, and whether the quotes of a
// record are balanced.
size_t CountByte(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

}  // namespace

// The fields of one record, cut at sep outside quotes: every quote byte
// toggles the quoted state, and a field that is at least two bytes long and
// starts and ends with a quote loses those and has its doubled quotes made
// single. The end of the record closes the last field unless it lies inside
// quotes.
std::vector<std::string> CsvSplit(const std::string& record, char sep) {
    // For a,"b,c",d with a comma as separator, the comma at index 1 closes "a", the one at index 4
    // is skipped as quoted, and the one at index 7 closes the field cut from index 2 with length
    // 5, which loses its quotes and becomes b,c. The end of the record closes d.
    std::vector<std::string> fields;
    bool quoted = false;
    size_t start = 0;
    const size_t n = record.size();
    // The loop makes one pass beyond the last byte so that the end of the record can close the
    // last field. An empty record therefore gives one empty field, and a record ending in a
    // separator gives a final empty field.
    for (size_t i = 0; i <= n; ++i) {
        const bool end = i == n;
        const char c = end ? 0 : record[i];
        if (quoted) {
            // A doubled quote inside a quoted field closes the quoted state and reopens it at the
            // next byte. No separator can stand between the two, so the cut is still right without
            // looking ahead.
            if (!end && c == '"') quoted = false;
            continue;
        }
        if (!end && c == '"') {
            quoted = true;
            continue;
        }
        // The end is tested on its own and not through c, because c is 0 at the end and that value
        // could also be the separator passed by locale_csv_split.
        if (end || c == sep) {
            std::string field = record.substr(start, i - start);
            // The length test keeps a field made of a single quote byte from counting as both its
            // opening and its closing quote, which would make the length passed to substr wrap
            // around.
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = ReplaceAll(field.substr(1, field.size() - 2), "\"\"", "\"");
            fields.push_back(std::move(field));
            start = i + 1;
        }
    }
    return fields;
}

// Takes one physical line at a time and emits a record once its quotes balance. A quoted field may
// therefore span lines: k,"one holds one quote and is kept back, then two" brings the count to two
// and both lines are split as one record.
void CsvRecords::AddLine(std::string text) {
    // Counts every physical line from 1, lines inside a quoted field included, so the number in
    // the log matches what a text editor shows.
    ++m_line;
    if (m_first) {
        // Removes a UTF-8 byte order mark. Left in place it would become part of the first column
        // name, and a first column called "key" would not be recognised.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        // The separator is settled by the first line alone and then holds for the whole file.
        // Semicolons must outnumber commas; on a tie m_sep keeps the value it had.
        if (CountByte(text, ';') > CountByte(text, ',')) m_sep = ';';
        m_first = false;
    }
    // Zero means that no record is open. This works as a marker because m_line is already at least
    // 1 here.
    if (m_pendingLine == 0) {
        m_pending = std::move(text);
        m_pendingLine = m_line;
    } else {
        // Puts back the line break that was lost when the file was read line by line, so the field
        // keeps it as part of its text.
        m_pending += '\n';
        m_pending += text;
    }
    // An even count means every quoted part is closed; a doubled quote adds two and does not
    // disturb this. CsvSplit is therefore never handed a record from here that ends inside quotes,
    // and its last field is always kept.
    if (CountByte(m_pending, '"') % 2 == 0) {
        records.push_back(CsvSplit(m_pending, m_sep));
        m_pending.clear();
        // Must be reset together with the text. The loader takes a value above zero after the last
        // line to mean that a quote was never closed.
        m_pendingLine = 0;
    }
}

VNL_SCRIPT(locale_init) {
    VNL_LINE(1);
    // Gives the global a valid code while the steps below run. locale_set overwrites it at the
    // end.
    vnl::SetGlobal(var_locale_id, str_en);
    VNL_LINE(2);
    vnl::Local en = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetGlobal(var_locale_en, en);
    for (const EnglishText& t : kEnglish) VNL_CALL(variable_struct_set, en, Text(t.key), Text(t.text));
    VNL_LINE(3);
    // Has to come before locale_available, which reads this table to decide which languages have
    // enough texts.
    vnl::SetGlobal(var_locale_table, VNL_CALL_SCRIPT(locale_load_csv, str_localization_csv));
    VNL_LINE(4);
    vnl::SetGlobal(var_locale_langs, VNL_CALL_SCRIPT(locale_available));
    VNL_LINE(5);
    // The ini file is closed again before any other script is called, because the runner works
    // with one open ini file at a time.
    VNL_CALL(ini_open, str_settings_ini);
    vnl::Local stored = VNL_CALL(ini_read_string, str_game, str_language, str_empty);
    VNL_CALL(ini_close);
    VNL_LINE(6);
    // A stored code that is no longer offered goes to locale_set as well and ends as "en"; the
    // system language is asked only when nothing is stored. The result is not written back, so a
    // player who never changes the language is matched to the system at each start.
    if (!Bytes(stored).empty())
        VNL_CALL_SCRIPT(locale_set, stored);
    else
        VNL_CALL_SCRIPT(locale_set, VNL_CALL_SCRIPT(locale_system));
    return result;
}

// locale_load_csv(path): language code -> (key -> text) from the translation
// file; an empty struct when the file is missing, unreadable, empty or has
// no "key" column.
VNL_SCRIPT(locale_load_csv) {
    VNL_LINE(10);
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(table);
    const vnl::Local path(VNL_ARG(0));
    if (!vnl::Truth(VNL_CALL(file_exists, path))) VNL_RETURN(table);
    VNL_LINE(11);
    // A file that exists but cannot be opened (the opener refuses it or
    // raises, as when no file slot is free) gives the empty table, one line
    // in the log, and the game goes on in English.
    vnl::Local file = -1;
    vnl::Local e;
    VNL_TRY {
        file = VNL_CALL(file_text_open_read, path);
    } VNL_CATCH(e, 11) {
        file = -1;
    } VNL_END_TRY;
    // file_text_open_read reports failure as a negative handle, the same value the catch branch
    // sets, so both kinds of failure end here. The kind is tested first so that only a number is
    // compared with 0.
    if (RValue_Kind(&file) != VALUE_NUMBER || vnl::Less(file, 0)) {
        VNL_CALL(show_debug_message, Text("localization: " + Bytes(path) + " cannot be opened; the game runs in English"));
        VNL_RETURN(table);
    }
    CsvRecords reader;
    VNL_LINE(12);
    // file_text_read_string stops before the line break and file_text_readln moves past it.
    // Without the second call the loop would stay on the first line.
    while (!vnl::Truth(VNL_CALL(file_text_eof, file))) {
        reader.AddLine(Bytes(VNL_CALL(file_text_read_string, file)));
        VNL_CALL(file_text_readln, file);
    }
    VNL_CALL(file_text_close, file);
    // Only the unfinished record is lost. The records completed before it are in reader.records
    // and are used below as usual.
    if (reader.PendingLine() > 0) {
        VNL_CALL(show_debug_message, Text("localization: the record that begins on line " +
                                          std::to_string(reader.PendingLine()) + " of " + Bytes(path) +
                                          " has an unclosed quote; it and the rest of the file are dropped"));
    }
    std::vector<std::vector<std::string>>& records = reader.records;
    VNL_LINE(13);
    if (records.empty()) VNL_RETURN(table);
    std::vector<std::string>& header = records[0];
    long keyCol = -1;
    for (size_t i = 0; i < header.size(); ++i) {
        // The trimmed name is written back to the header because the passes below use it as the
        // language code. A column headed " de " thus fills the table under "de".
        header[i] = Bytes(VNL_CALL(string_trim, Text(header[i])));
        // If several columns are named "key", the last one wins.
        if (header[i] == "key") keyCol = long(i);
    }
    // Without a key column no text can be assigned, so the table is returned while it is still
    // empty.
    if (keyCol < 0) VNL_RETURN(table);
    VNL_LINE(14);
    // The structs are made before any row is read, so a language with a column but no texts still
    // has an entry. Two columns with the same name share one struct, and the later column wins
    // where both have text.
    for (size_t i = 0; i < header.size(); ++i) {
        if (long(i) == keyCol || header[i].empty() || header[i] == "context") continue;
        VNL_CALL(variable_struct_set, table, Text(header[i]), vnl::EmptyStruct(self, other, fn_NewVNLObject));
    }
    VNL_LINE(15);
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& row = records[r];
        // A blank line or a short row has no cell in the key column and is skipped; this test also
        // guards the index on the next line.
        if (size_t(keyCol) >= row.size()) continue;
        const vnl::Local key = VNL_CALL(string_trim, Text(row[size_t(keyCol)]));
        if (Bytes(key).empty()) continue;
        // Cells beyond the header have no language to belong to and are ignored, while a row
        // shorter than the header just leaves its last languages without this key.
        const size_t width = std::min(row.size(), header.size());
        for (size_t i = 0; i < width; ++i) {
            // An empty cell counts as not translated. The key stays unset in that language, so the
            // text from an earlier layer in locale_set shows through instead of a blank.
            if (row[i].empty()) continue;
            const vnl::Local code = Text(header[i]);
            // Only columns given a struct in the pass above take texts; this drops "context" and
            // unnamed columns.
            if (!vnl::Truth(VNL_CALL(variable_struct_exists, table, code))) continue;
            // Changes the two characters backslash and n into a real newline. Keys are trimmed but
            // texts are not, so spaces around a text are kept. When a key occurs in two rows, the
            // later text replaces the earlier one.
            VNL_CALL(variable_struct_set, VNL_CALL(variable_struct_get, table, code), key,
                     Text(ReplaceAll(row[i], "\\n", "\n")));
        }
    }
    VNL_RETURN(table);
}

// locale_csv_split(record, sep): the fields of one record as an array.
VNL_SCRIPT(locale_csv_split) {
    VNL_LINE(20);
    const std::string sep = Bytes(VNL_ARG(1));
    // Only the first byte of sep is used. With an empty sep the separator is the zero byte, which
    // cannot occur in text read up to its terminator, so the whole record comes back as one field.
    const std::vector<std::string> fields = CsvSplit(Bytes(VNL_ARG(0)), sep.empty() ? '\0' : sep[0]);
    vnl::Local list = vnl::Array(self);
    for (size_t i = 0; i < fields.size(); ++i) vnl::SetItem(list, int(i), Text(fields[i]));
    VNL_RETURN(list);
}

// locale_available(): "en", then each known code and each further column of
// the file that holds at least two texts.
VNL_SCRIPT(locale_available) {
    VNL_LINE(25);
    // The known codes come first and so fix the order in which languages are offered; columns with
    // other names follow them.
    std::vector<std::string> candidates(std::begin(kKnownCodes), std::end(kKnownCodes));
    const vnl::Local table = vnl::GetGlobal(var_locale_table);
    const vnl::Local names = VNL_CALL(variable_struct_get_names, table);
    const int count = int(VNL_CALL(array_length, names).val);
    for (int i = 0; i < count; ++i) {
        const std::string name = Bytes(vnl::Item(names, i));
        bool known = false;
        // The comparison is exact and minds case, so a column named "DE" is a further candidate
        // beside "de", not the same one.
        for (const std::string& c : candidates) known = known || c == name;
        if (!known) candidates.push_back(name);
    }
    // "en" is placed without looking at the file, since the built-in texts cover it. The loop
    // below starts at 1 because candidates[0] is that same "en".
    vnl::Local list = vnl::Array(self, str_en);
    int n = 1;
    for (size_t i = 1; i < candidates.size(); ++i) {
        const vnl::Local code = Text(candidates[i]);
        const vnl::Local column = VNL_CALL(variable_struct_get, table, code);
        // A known code without a column gives undefined, which is_struct turns away before the
        // names are counted. The count is of distinct keys with text, so a column with a single
        // filled key is left out and one with two is offered.
        if (vnl::Truth(VNL_CALL(is_struct, column)) &&
            vnl::Greater(VNL_CALL(variable_struct_names_count, column), 1)) {
            vnl::SetItem(list, n++, code);
        }
    }
    VNL_RETURN(list);
}

namespace {

// Reads locale_langs, so it gives a useful answer only after locale_init has stored that list. The
// code must match exactly, region or script part included: "pt" does not match "pt-BR".
bool Offered(CInstance* self, CInstance* other, const std::string& code) {
    const vnl::Local langs = vnl::GetGlobal(var_locale_langs);
    const int n = int(VNL_CALL(array_length, langs).val);
    for (int i = 0; i < n; ++i)
        if (IsText(vnl::Item(langs, i), code)) return true;
    return false;
}

}  // namespace

// locale_system(): the system's language as an offered code, else "en".
VNL_SCRIPT(locale_system) {
    VNL_LINE(30);
    std::string lang = Bytes(VNL_CALL(os_get_language));
    // Upper case makes the comparisons with TW, HK and MO below independent of how the system
    // writes the region.
    const std::string region = Bytes(VNL_CALL(string_upper, VNL_CALL(os_get_region)));
    // The system reports a bare language, but the table's codes for Portuguese and Chinese carry a
    // further part. "pt" becomes "pt-BR" whatever the region is.
    if (lang == "pt") {
        lang = "pt-BR";
    } else if (lang == "zh") {
        // Any region other than these three, an empty one included, gives "zh-Hans". If the chosen
        // script is not offered the answer is "en"; the other Chinese script is not tried.
        lang = region == "TW" || region == "HK" || region == "MO" ? "zh-Hant" : "zh-Hans";
    }
    if (Offered(self, other, lang)) VNL_RETURN(Text(lang));
    VNL_RETURN(str_en);
}

// locale_set(lang): makes lang ("en" when not offered) current and builds its
// table: the built-in English, then the file's "en", then the language.
VNL_SCRIPT(locale_set) {
    VNL_LINE(35);
    vnl::Local lang(VNL_ARG(0));
    // From here on lang is an offered code, so the global, the font and the texts agree even when
    // the caller passed a stale or non-string value. The kind is tested first so that Bytes sees
    // only strings.
    if (RValue_Kind(&lang) != VALUE_STRING || !Offered(self, other, Bytes(lang))) lang = str_en;
    vnl::SetGlobal(var_locale_id, lang);
    vnl::Local strings = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // The struct is made global while still empty and filled below; structs are references, so the
    // later writes show through the global. Until the copying is done, loc gives back keys, and
    // this covers the locale_font_load call too.
    vnl::SetGlobal(var_locale_strings, strings);
    VNL_CALL_SCRIPT(locale_font_load, lang);
    VNL_LINE(36);
    // Copies each entry over whatever strings already holds, so a later call wins for the keys it
    // has and leaves the others alone. With "FOOD" built in, "Food" in the file's "en" column and
    // an empty "de" cell, German ends up with "Food".
    const auto copy = [&](const vnl::Local& from) {
        const vnl::Local names = VNL_CALL(variable_struct_get_names, from);
        const int n = int(VNL_CALL(array_length, names).val);
        for (int i = 0; i < n; ++i) {
            const vnl::Local name = vnl::Item(names, i);
            VNL_CALL(variable_struct_set, strings, name, VNL_CALL(variable_struct_get, from, name));
        }
    };
    copy(vnl::GetGlobal(var_locale_en));
    const vnl::Local table = vnl::GetGlobal(var_locale_table);
    // Holds pointers, not values. Both str_en and lang outlive the loop, and lang must not be
    // reassigned between here and its end.
    std::vector<const RValue*> layers{&str_en};
    // For English the single "en" layer is enough; adding lang would copy the same column twice.
    if (!IsText(lang, "en")) layers.push_back(&lang);
    for (const RValue* layer : layers) {
        const vnl::Local column = VNL_CALL(variable_struct_get, table, *layer);
        // The file may be missing or lack this column, in which case the layer is skipped and the
        // texts copied so far remain.
        if (vnl::Truth(VNL_CALL(is_struct, column))) copy(column);
    }
    return result;
}

// locale_cycle(dir): one offered language back or on, wrapping; stored.
VNL_SCRIPT(locale_cycle) {
    VNL_LINE(40);
    const vnl::Local langs = vnl::GetGlobal(var_locale_langs);
    const vnl::Local n = VNL_CALL(array_length, langs);
    // Stays 0 when the current code is not in the list, so cycling then starts from "en".
    vnl::Local idx = 0;
    const vnl::Local current = vnl::GetGlobal(var_locale_id);
    for (int i = 0; vnl::Less(i, n); ++i)
        if (vnl::Equal(vnl::Item(langs, i), current)) idx = i;
    VNL_LINE(42);
    // Adding n keeps the sum from going negative, since the runner's modulo takes the sign of the
    // left side. With three languages, index 0 and a step of -1 give (0 - 1 + 3) mod 3 = 2, and
    // index 2 with a step of 1 gives 6 mod 3 = 0. The step must not be lower than -n.
    vnl::Local at = vnl::Mod(vnl::Add(vnl::Add(idx, VNL_ARG(0)), n), n);
    VNL_CALL_SCRIPT(locale_set, vnl::Item(langs, at));
    VNL_LINE(43);
    VNL_CALL(ini_open, str_settings_ini);
    // Stores locale_id and not the list item, so the file holds the code that locale_set accepted.
    // This is why the write comes after that call.
    VNL_CALL(ini_write_string, str_game, str_language, vnl::GetGlobal(var_locale_id));
    VNL_CALL(ini_close);
    return result;
}

// loc(key): the key's text in the current language, else the key.
VNL_SCRIPT(loc) {
    const vnl::Local strings = vnl::GetGlobal(var_locale_strings);
    // Before locale_init has run there is no merged struct, and this test lets early calls fall
    // through to the key instead of reading from a value that is not a struct.
    if (vnl::Truth(VNL_CALL(is_struct, strings))) {
        vnl::Local text = VNL_CALL(variable_struct_get, strings, VNL_ARG(0));
        // Only undefined counts as missing. The key returned below then appears on screen, which
        // makes an absent text easy to spot by its name.
        if (RValue_Kind(&text) != VALUE_UNDEFINED) VNL_RETURN(text);
    }
    VNL_RETURN(VNL_ARG(0));
}

// Lists the scripts under their names for the runner. The font scripts are spelled out in full
// because they and their row variables live in the fonts namespace; name, function and row must
// belong to the same script in each entry.
VNL_SCRIPT_ROWS(scr_locale,
                VNL_ROW_GLOBAL(scr_locale),
                VNL_ROW_SCRIPT(locale_init),
                VNL_ROW_SCRIPT(locale_load_csv),
                VNL_ROW_SCRIPT(locale_csv_split),
                VNL_ROW_SCRIPT(locale_available),
                VNL_ROW_SCRIPT(locale_system),
                VNL_ROW_SCRIPT(locale_set),
                VNL_ROW_SCRIPT(locale_cycle),
                VNL_ROW_SCRIPT(loc),
                ::vnl::ScriptRow<false, false>("vnl_Script_locale_font_file", fonts::vnl_Script_locale_font_file, &fonts::row_locale_font_file),
                ::vnl::ScriptRow<false, false>("vnl_Script_ui_font", fonts::vnl_Script_ui_font, &fonts::row_ui_font),
                ::vnl::ScriptRow<false, false>("vnl_Script_ui_font_small", fonts::vnl_Script_ui_font_small, &fonts::row_ui_font_small),
                ::vnl::ScriptRow<false, false>("vnl_Script_locale_font_ink_h", fonts::vnl_Script_locale_font_ink_h, &fonts::row_locale_font_ink_h),
                ::vnl::ScriptRow<false, false>("vnl_Script_locale_font_fit", fonts::vnl_Script_locale_font_fit, &fonts::row_locale_font_fit),
                ::vnl::ScriptRow<false, false>("vnl_Script_locale_font_load", fonts::vnl_Script_locale_font_load, &fonts::row_locale_font_load));

}  // namespace scr_locale
