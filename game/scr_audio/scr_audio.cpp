// scr_audio: sound and music. A stand-in: nothing plays yet.
#include "game/scr_audio/scr_audio.h"

namespace scr_audio {

VNL_UNIT();


VNL_SCRIPT(audio_init) { return result; }

VNL_SCRIPT(audio_step) { return result; }

VNL_SCRIPT_ROWS(scr_audio,
                VNL_ROW_SCRIPT(audio_init),
                VNL_ROW_SCRIPT(audio_step));

}  // namespace scr_audio
