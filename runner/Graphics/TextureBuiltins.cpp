// Texture builtins of the graphics group.
#include "runner/Graphics/TextureBuiltins.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureGroupAdd.h"

// texture_global_scale(scale): the scale PNG pages decoded from now on are
// shrunk by; a positive power of two.
void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t scale = Arg_GetInt32(argc, args, 0);
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_TextureGlobalScale = scale;
}

void Builtins_RegisterTextures() {
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1, 1);
    Function_Add("texturegroup_add", F_TexturegroupAdd, 3, 1);
    Function_Add("texturegroup_delete", F_TexturegroupDelete, 1, 1);
}
