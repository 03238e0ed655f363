// A native library for the native-signature tests, built as C++ so that its
// export carries this compiler's mangled name for
// void name(RValue&, CInstance*, CInstance*, int, RValue*).
struct RValue {
    double val;
    unsigned flags;
    unsigned kind;
};
class CInstance;

// Counts its arguments and sums the reals among them (kind 0), unconverted.
void vn_native(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i].kind == 0 ? args[i].val : 0;
    result.val = sum + 1000.0 * argc;
    result.flags = 0;
    result.kind = 0;
}
