# The game's data file: the sound program synthesises the sounds, the asset
# program renders the art, draws the code-made textures and writes the
# manifest from game.json, vn_game_manifest adds the code rows of the
# compiled game's lists, then datawin writes data.win. Rebuilt only when the
# asset sources, the base manifest or the game's units change.
file(GLOB vn_game_asset_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/game/data/assets/*
     ${PROJECT_SOURCE_DIR}/game/data/sound/* ${PROJECT_SOURCE_DIR}/game/data/art/*)
# The sounds are encoded with the reference Vorbis encoder, in a program of
# their own: it never links with the engine's integer decoder.
pkg_check_modules(GAME_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
add_executable(vn_game_sounds ${vn_game_sound_srcs})
target_link_libraries(vn_game_sounds PRIVATE PkgConfig::GAME_VORBISENC)
vn_executable(vn_game_data ${vn_game_data_srcs})
# The art is SVG rendered with librsvg (librsvg2-dev); the pages are packed
# with stb_rect_pack (libstb-dev).
pkg_check_modules(GAME_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
find_path(VN_STB_INCLUDE_DIR stb/stb_rect_pack.h)
if(NOT VN_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_rect_pack.h not found: install libstb-dev (tools/setup-deps)")
endif()
target_include_directories(vn_game_data SYSTEM PRIVATE ${VN_STB_INCLUDE_DIR})
target_link_libraries(vn_game_data PRIVATE vn_runner PkgConfig::JSONC Freetype::Freetype PkgConfig::GAME_RSVG)
# Font 0 is DejaVu Sans (fonts-dejavu-core).
set(VN_GAME_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(VN_REAL_GAME_DIR ${CMAKE_BINARY_DIR}/vantorine_game)
# The game's data file lies beside the runner, where it looks first.
set(VN_REAL_GAME_DATA_FILE ${CMAKE_BINARY_DIR}/data.win)
add_custom_command(OUTPUT ${VN_REAL_GAME_DATA_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VN_REAL_GAME_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vn_game_sounds> ${VN_REAL_GAME_DIR}
  COMMAND vn_game_data ${PROJECT_SOURCE_DIR}/game/data/game.json ${VN_REAL_GAME_DIR} ${VN_REAL_GAME_DIR}/sounds.json ${VN_GAME_FONT_FILE}
  COMMAND vn_game_manifest ${VN_REAL_GAME_DIR}/manifest.json ${VN_REAL_GAME_DIR}/game_manifest.json
  COMMAND datawin build ${VN_REAL_GAME_DIR}/game_manifest.json ${VN_REAL_GAME_DATA_FILE}
  DEPENDS vn_game_data vn_game_sounds vn_game_manifest datawin ${PROJECT_SOURCE_DIR}/game/data/game.json ${VN_GAME_FONT_FILE} ${vn_game_asset_sources}
  COMMENT "Building the game's data file" VERBATIM)
add_custom_target(real_game_data ALL DEPENDS ${VN_REAL_GAME_DATA_FILE})

# The language fonts lie under fonts/ beside the data file, where the game
# looks for them in its bundle: DejaVu Sans for the Latin and Cyrillic
# languages, WenQuanYi Micro Hei (fonts-wqy-microhei, installed by
# tools/setup-deps: Chinese, kana and Hangul) for Chinese, Korean and
# Japanese.
set(VN_GAME_FONTS_DIR ${CMAKE_BINARY_DIR}/fonts)
set(vn_game_font_outputs ${VN_GAME_FONTS_DIR}/cyrillic-ger-spa-port.ttf)
set(vn_game_font_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VN_GAME_FONTS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${VN_GAME_FONT_FILE} ${VN_GAME_FONTS_DIR}/cyrillic-ger-spa-port.ttf)
find_file(VN_GAME_CJK_FONT_FILE wqy-microhei.ttc PATHS /usr/share/fonts/truetype/wqy NO_DEFAULT_PATH)
if(NOT VN_GAME_CJK_FONT_FILE)
  message(FATAL_ERROR "wqy-microhei.ttc not found: install fonts-wqy-microhei (tools/setup-deps); the Chinese, "
                      "Korean and Japanese texts draw with it")
endif()
foreach(name ch-sim.ttf korean.otf japan.ttf)
  list(APPEND vn_game_font_outputs ${VN_GAME_FONTS_DIR}/${name})
  list(APPEND vn_game_font_commands COMMAND ${CMAKE_COMMAND} -E copy ${VN_GAME_CJK_FONT_FILE} ${VN_GAME_FONTS_DIR}/${name})
endforeach()
add_custom_command(OUTPUT ${vn_game_font_outputs} ${vn_game_font_commands}
  DEPENDS ${VN_GAME_FONT_FILE} ${VN_GAME_CJK_FONT_FILE}
  COMMENT "Copying the language fonts" VERBATIM)
add_custom_target(real_game_fonts ALL DEPENDS ${vn_game_font_outputs})

# The translation file lies beside the data file too: "localization.csv",
# written from the language files under game/data/texts/.
add_executable(vn_game_texts ${PROJECT_SOURCE_DIR}/game/data/Translations.cpp)
file(GLOB vn_game_text_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/game/data/texts/*.txt)
set(VN_GAME_TEXTS_FILE ${CMAKE_BINARY_DIR}/localization.csv)
add_custom_command(OUTPUT ${VN_GAME_TEXTS_FILE}
  COMMAND vn_game_texts ${PROJECT_SOURCE_DIR}/game/data/texts ${VN_GAME_TEXTS_FILE}
  DEPENDS vn_game_texts ${vn_game_text_files}
  COMMENT "Writing the translation file" VERBATIM)
add_custom_target(real_game_texts ALL DEPENDS ${VN_GAME_TEXTS_FILE})

# contact_sheet: every sprite of a data file on one picture and its sounds'
# lengths in a listing (run by hand or with the game_contact_sheet target).
vn_executable(contact_sheet ${PROJECT_SOURCE_DIR}/tools/contact-sheet/ContactSheet.cpp)
target_link_libraries(contact_sheet PRIVATE vn_runner Freetype::Freetype)
add_custom_target(game_contact_sheet
  COMMAND contact_sheet ${VN_REAL_GAME_DATA_FILE} ${VN_REAL_GAME_DIR}/contact_sheet.png
          ${VN_REAL_GAME_DIR}/sounds.txt ${VN_GAME_FONT_FILE}
  DEPENDS contact_sheet real_game_data VERBATIM)
