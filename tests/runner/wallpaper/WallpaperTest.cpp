// The live-wallpaper state (definitions, subscriptions, updates, the
// not-supported names) and its link, driven against a companion listening on
// loopback in the test itself.
#include <arpa/inet.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Function/Function.h"
#include "runner/Function/Json.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/wallpaper/NetworkManager.h"
#include "runner/wallpaper/Wallpaper_State.h"
#include "tests/runner/Object/InstanceFixture.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace {

// Collects console output as one growing text. The tests use it as a log of what the link did, and
// Deliver even counts its lines to notice a read.
struct Capture : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[8192];
        va_list args;
        va_start(args, format);
        // Output longer than the buffer is cut to 8191 characters, so a longer line would not be
        // found whole.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
    bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
    int Count(const std::string& s) const {
        int n = 0;
        // The search resumes one character after a match, so overlapping occurrences are counted
        // too.
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
        return n;
    }
};

// The time given to the runner while the override is set. It moves only when a test assigns it,
// and 10000000 units are the ten seconds between pings.
int64_t g_now = 0;
int64_t Clock() { return g_now; }

// What the Other events saw: the sub-type and wallpaper_config's JSON then.
std::vector<std::pair<int, std::string>>* g_fired = nullptr;

std::string Json(const RValue* v) { return JSON_StringifyText(v, false); }

std::string ConfigNow() {
    RValue v{};
    // The getter answers false when no configuration was ever defined; the marker is not valid
    // JSON, so it cannot be mistaken for a value.
    if (!Wallpaper_GV_Config(nullptr, 0, &v)) return "<none>";
    std::string text = Json(&v);
    // The value is released only after its text has been made, since the text is built from the
    // structure it refers to.
    RValue_FreeIfCounted(&v);
    return text;
}

// Takes the configuration at the moment of the event, not afterwards. A test can thereby show that
// the new values were in place before the event ran.
void Fired(CInstance*, CInstance*) { g_fired->push_back({g_CurrentEventNumber, ConfigNow()}); }

// JSON values equal, numbers by value (1 and 1.0 alike), members in any order.
bool SameTree(json_object* x, json_object* y) {
    const json_type tx = json_object_get_type(x), ty = json_object_get_type(y);
    const bool nx = tx == json_type_int || tx == json_type_double, ny = ty == json_type_int || ty == json_type_double;
    // Once either side is a number both must be: 1 equals 1.0, but 1 does not equal true or "1".
    if (nx || ny) return nx && ny && json_object_get_double(x) == json_object_get_double(y);
    if (tx != ty) return false;
    switch (tx) {
        case json_type_object: {
            // With equal member counts it is enough to look up the members of x in y; an extra
            // member in y would already have made the counts differ.
            if (json_object_object_length(x) != json_object_object_length(y)) return false;
            json_object_object_foreach(x, key, value) {
                json_object* other = nullptr;
                if (!json_object_object_get_ex(y, key, &other) || !SameTree(value, other)) return false;
            }
            return true;
        }
        case json_type_array: {
            // Unlike object members, array elements must match position by position.
            const size_t n = json_object_array_length(x);
            if (n != json_object_array_length(y)) return false;
            for (size_t i = 0; i < n; ++i) {
                if (!SameTree(json_object_array_get_idx(x, i), json_object_array_get_idx(y, i))) return false;
            }
            return true;
        }
        default:
            // What remains is strings, booleans and null, which json-c compares itself.
            return json_object_equal(x, y) != 0;
    }
}

bool SameJson(const std::string& a, const std::string& b) {
    json_object* x = json_tokener_parse(a.c_str());
    json_object* y = json_tokener_parse(b.c_str());
    // Text that fails to parse gives a null pointer, so two unreadable texts count as different
    // rather than equal.
    const bool same = x != nullptr && y != nullptr && SameTree(x, y);
    json_object_put(x);
    json_object_put(y);
    return same;
}

RValue Parse(const char* text) {
    RValue v{};
    EXPECT_TRUE(JSON_Parse(&v, text)) << text;
    return v;
}

// The companion: a loopback listener; one accepted connection at a time.
class Companion {
public:
    Companion() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so the system picks a free one; getsockname then reads it
        // back for the link to use.
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Companion() {
        CloseConnection();
        close(listener_);
    }
    bool Accept() {
        pollfd p{listener_, POLLIN, 0};
        // Gives up after two seconds, so a link that never connects fails the test instead of
        // hanging it.
        if (poll(&p, 1, 2000) != 1) return false;
        // An earlier connection is closed before the new one replaces it, which keeps its
        // descriptor from leaking.
        CloseConnection();
        conn_ = accept(listener_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void CloseConnection() {
        if (conn_ >= 0) close(conn_);
        // Back to -1 so that a second close does nothing and Next stops without touching a closed
        // descriptor.
        conn_ = -1;
    }
    void SendRaw(const std::string& bytes) const {
        // MSG_NOSIGNAL turns a write to a closed connection into an error the assertion can
        // report, instead of a signal that ends the process.
        ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Puts the text's length in front as four bytes, lowest first, not counting those four: a text
    // of 46 bytes starts with 2E 00 00 00.
    static std::string Frame(const std::string& text) {
        const uint32_t n = uint32_t(text.size());
        std::string out{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        return out + text;
    }
    // The next message, or "<none>" when nothing whole came within the wait.
    std::string Next(int waitMs = 2000) {
        // The deadline is fixed once, so data that arrives in small pieces does not extend the
        // wait.
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            if (buffer_.size() >= 4) {
                // Read as unsigned bytes; a plain char of 0x80 or more could turn negative and
                // spoil the length.
                const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data());
                const size_t n = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
                if (buffer_.size() >= n + 4) {
                    std::string text = buffer_.substr(4, n);
                    // Only the message just returned is removed. Bytes of the following one stay
                    // and are looked at first by the next call, before any wait.
                    buffer_.erase(0, n + 4);
                    return text;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - std::chrono::steady_clock::now());
            if (left.count() <= 0 || conn_ < 0) return "<none>";
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) != 1) return "<none>";
            char chunk[4096];
            const ssize_t got = recv(conn_, chunk, sizeof chunk, 0);
            // Zero means that the other end closed the connection, which ends the wait just like
            // an error.
            if (got <= 0) return "<none>";
            buffer_.append(chunk, size_t(got));
        }
    }
    // What was received beyond the messages already returned. It does not read the socket, so it
    // shows only what an earlier Next took in.
    std::string Raw() const { return buffer_; }
    int port = 0;

private:
    int listener_ = -1;
    int conn_ = -1;
    std::string buffer_;
};

// Sets up a world with one listening instance, captured consoles, a clock under test control and
// the link hooked into the frame stages. Tests drive the script side through SetConfig and
// SetSubscriptions and the network side through Companion and Deliver, then look at fired, debug
// and errors.
class Wallpaper : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        int32_t index = -1;
        // The builtin table outlives a single test, so the functions are registered only if they
        // are not there yet.
        if (!Function_Find("wallpaper_set_config", &index)) Builtins_RegisterWallpaper();
        // The link runs as the frame's stage, as in the game.
        NetworkManager_InstallFrameStage();
        savedDebug = g_DebugConsole;
        savedRelease = g_ReleaseConsole;
        g_DebugConsole = &debug;
        g_ReleaseConsole = &errors;
        g_fired = &fired;
        // Raised errors are counted, not shown: a shown runtime error would
        // end the game and silence the ones after it.
        savedSuppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        g_now = 0;
        Timing_SetClockOverride(Clock);
        // The events need an instance to reach: this object handles both sub-types, and Make(0)
        // below puts one instance of it into the world.
        CObject* o = AddObject(0, "obj_listener");
        AddEvent(o, kEventOther, kWallpaperEventConfig, Fired);
        AddEvent(o, kEventOther, kWallpaperEventSubscriptionData, Fired);
        Make(0);
    }
    void TearDown() override {
        // The link goes first, while the captured consoles are still installed for anything it
        // prints on the way out.
        NetworkManager_Destroy();
        Wallpaper_ResetState();
        g_WallpaperMode = false;
        g_WallpaperLinkPort = kWallpaperLinkDefaultPort;
        g_FrameStages.wallpaperLinkStep = nullptr;
        Timing_SetClockOverride(nullptr);
        calls.Clear();
        g_fired = nullptr;
        g_ErrorsSuppressed = savedSuppressed;
        g_ErrorNotedWhileSuppressed = 0;
        // The consoles point at members of this fixture, so they must be put back before it is
        // destroyed.
        g_DebugConsole = savedDebug;
        g_ReleaseConsole = savedRelease;
        InstanceWorld::TearDown();
        Test_DeleteEveryObject();
    }
    // Goes through the registered builtin, as a script call would, so argument handling is tested
    // as well.
    void SetConfig(const char* json) { calls.Call("wallpaper_set_config", {Parse(json)}); }
    void SetSubscriptions(const char* json) { calls.Call("wallpaper_set_subscriptions", {Parse(json)}); }
    // Live-wallpaper mode with the link connected to the companion.
    void Link() {
        g_WallpaperMode = true;
        // Mode and port have to be set before the manager is created, because it connects during
        // creation.
        g_WallpaperLinkPort = companion.port;
        NetworkManager_Create();
        ASSERT_NE(NetworkManager_Get(), nullptr);
        ASSERT_TRUE(companion.Accept()) << debug.text;
        // The console line proves that the link used the companion's port.
        ASSERT_TRUE(debug.Has("Connecting to localhost:" + std::to_string(companion.port) + "...\n"));
    }
    // Frames of the link until done answers true (a wall-time backstop).
    bool ProcessUntil(const std::function<bool()>& done) {
        // Real time, separate from g_now: waiting here does not bring the next ping any nearer.
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        if (g_FrameStages.wallpaperLinkStep == nullptr) return false;
        while (std::chrono::steady_clock::now() < stop) {
            g_FrameStages.wallpaperLinkStep();
            // Asked only after a step, so at least one frame runs even if the condition already
            // held.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Counts the line the link prints per read. It works on the captured text, so that text must
    // not be cleared between the two counts in Deliver.
    int Reads() const { return debug.Count("NetworkManager::Process, read "); }
    // Sends bytes and processes frames until the link has read them.
    void Deliver(const std::string& bytes) {
        // Counted before sending, so the read caused by these bytes is sure to be seen as new.
        // Waiting for it also keeps two deliveries from merging into one read.
        const int before = Reads();
        companion.SendRaw(bytes);
        ASSERT_TRUE(ProcessUntil([&] { return Reads() > before; })) << debug.text;
    }

    Capture debug, errors;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedRelease = nullptr;
    uint8_t savedSuppressed = 0;
    BuiltinCalls calls;
    std::vector<std::pair<int, std::string>> fired;
    Companion companion;
};

constexpr const char* kDefinition =
    R"([{"type":"section","name":"look","children":[{"name":"speed","value":2.5},{"name":"glow","value":true}]},)"
    R"({"name":"title","value":"moss"}])";
// The values built from the definition above: the section turns into a nested struct under its
// name, and true turns into 1.
constexpr const char* kDefaults = R"({"look":{"speed":2.5,"glow":1},"title":"moss"})";

TEST_F(Wallpaper, DefinitionsBuildTheValuesStructOrFailWithTheirMessage) {
    struct Case {
        const char* definition;
        const char* values;  // null: the definition fails
        const char* error;   // the first error raised
    } cases[] = {
        {kDefinition, kDefaults, nullptr},
        {R"([{"name":"on","value":true},{"name":"off","value":false}])", R"({"on":1,"off":0})", nullptr},
        {R"([{"type":"section","name":"empty"}])", "{}", nullptr},
        {R"([{"type":"section","children":[{"name":"x","value":1}]}])", "{}", nullptr},
        {R"([{},{"name":5,"value":1},{"name":"novalue"},{"type":7,"name":"t","value":3}])", R"({"t":3})", nullptr},
        {R"([{"name":"o","value":{"a":1}}])", nullptr,
         "Error in LiveWallpaper config definition. Unsupported value of property 'o' of kind '6'."},
        {R"([1])", nullptr, "Error in LiveWallpaper config definition. Array members should be objects."},
        {R"([{"type":"section","name":"s","children":3}])", nullptr,
         "Error in LiveWallpaper config definition. Expected array in children property in section."},
        {R"([{"type":"section","name":"s","children":[{"name":"bad","value":[1]}]}])", nullptr,
         "Error in LiveWallpaper config definition. Unsupported value of property 'bad' of kind '2'."},
        {R"({"name":"x"})", nullptr, "Error in LiveWallpaper config definition. Expected array."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        Wallpaper_ResetState();
        // A known earlier configuration, so a failing definition can be shown to leave it in
        // place. Its own event is cleared before the case runs.
        SetConfig(R"([{"name":"before","value":1}])");
        fired.clear();
        errors.text.clear();
        const Errors raised;
        SetConfig(c.definition);
        if (c.values != nullptr) {
            EXPECT_TRUE(SameJson(ConfigNow(), c.values)) << ConfigNow();
            EXPECT_TRUE(SameJson(g_WallpaperTexts.initialConfig, c.values)) << g_WallpaperTexts.initialConfig;
            // A definition fires a single configuration event, however many values or sections it
            // holds.
            EXPECT_EQ(fired.size(), 1u);
            EXPECT_EQ(raised.Count(), 0);
            continue;
        }
        // Only the definition that is not an array at all is refused with a single error. The
        // others fail inside the builder, whose message is followed by a general one, so two are
        // raised and the general one is last.
        const bool isArray = std::string(c.error).find("Expected array.") == std::string::npos;
        EXPECT_EQ(raised.Count(), isArray ? 2 : 1);
        EXPECT_EQ(raised.Last(), isArray ? "Error parsing LiveWallpaper initial config." : c.error);
        EXPECT_TRUE(SameJson(ConfigNow(), R"({"before":1})")) << "the previous declaration stays";
        EXPECT_TRUE(fired.empty());
        if (!isArray) continue;
        // The builder's own message.
        RValue definition = Parse(c.definition);
        // Calling the builder directly leaves its own message as the last one, which the builtin's
        // general message covered above.
        RValue values = Struct();
        const Errors building;
        EXPECT_FALSE(Wallpaper_BuildValues(&definition, values.pObj));
        EXPECT_EQ(building.Count(), 1);
        EXPECT_EQ(building.Last(), c.error);
    }
}

TEST_F(Wallpaper, IntegerDefaultsKeepTheirKindsAndTheDefinitionMessageCarriesTheArray) {
    RValue definition = Parse(R"([{"name":"a"},{"name":"b"},{"name":"c"}])");
    // Adding the values by hand fixes their kinds instead of leaving that to the JSON parser. 1 <<
    // 40 does not fit in 32 bits, so a narrowing on the way would show.
    const RValue i32 = Int32(7), i64 = Int64(int64_t(1) << 40), yes = Bool(true);
    definition.pRefArray->items[0].pObj->Add("value", &i32, 0);
    definition.pRefArray->items[1].pObj->Add("value", &i64, 0);
    definition.pRefArray->items[2].pObj->Add("value", &yes, 0);
    calls.Call("wallpaper_set_config", {definition});
    // The holder is a struct with a type and a value, the same shape as the messages sent over the
    // link; the values lie one level down.
    QXObjectBase* holder = Wallpaper_HolderObject(g_WallpaperConfig);
    ASSERT_NE(holder, nullptr);
    const RValue* type = holder->FindVariable("type");
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(RValue_StringText(type), "config");
    QXObjectBase* values = holder->FindVariable("value")->pObj;
    EXPECT_EQ(RValue_Kind(values->FindVariable("a")), VALUE_INT32);
    EXPECT_EQ(values->FindVariable("a")->v32, 7);
    EXPECT_EQ(RValue_Kind(values->FindVariable("b")), VALUE_INT64);
    EXPECT_EQ(values->FindVariable("b")->v64, int64_t(1) << 40);
    EXPECT_EQ(RValue_Kind(values->FindVariable("c")), VALUE_NUMBER) << "a bool becomes a real";
    EXPECT_EQ(values->FindVariable("c")->val, 1.0);
    json_object* message = json_tokener_parse(g_WallpaperTexts.definitionMessage.c_str());
    ASSERT_NE(message, nullptr) << g_WallpaperTexts.definitionMessage;
    json_object* t = nullptr;
    json_object* v = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(message, "type", &t));
    EXPECT_STREQ(json_object_get_string(t), "config_definition");
    EXPECT_TRUE(json_object_object_get_ex(message, "value", &v));
    EXPECT_EQ(json_object_array_length(v), 3u);
    // Frees the whole tree. t and v are borrowed from it and must not be used or released
    // afterwards.
    json_object_put(message);
}

TEST_F(Wallpaper, OutsideTheModeAConfigFiresTheEventAndSendsNothing) {
    EXPECT_EQ(ConfigNow(), "<none>") << "no value before any definition";
    Link();
    // Switched off only after connecting, so the silence at the end comes from the mode and not
    // from a missing connection.
    g_WallpaperMode = false;
    SetConfig(kDefinition);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, kWallpaperEventConfig);
    EXPECT_TRUE(SameJson(fired[0].second, kDefaults)) << "the event sees the new values";
    SetSubscriptions(R"(["clock"])");
    EXPECT_FALSE(g_WallpaperTexts.hasSubscriptions) << "subscriptions do nothing outside the mode";
    // A short wait, since the expected outcome is that nothing arrives and the full time is spent.
    EXPECT_EQ(companion.Next(200), "<none>");
}

TEST_F(Wallpaper, UpdatesReplaceTheValueByReferenceAndRefuseNonStructs) {
    RValue update = Parse(R"({"title":"lichen"})");
    Wallpaper_UpdateConfig(&update);
    EXPECT_TRUE(fired.empty()) << "no holder yet: nothing happens";
    SetConfig(kDefinition);
    fired.clear();
    Wallpaper_UpdateConfig(&update);
    ASSERT_EQ(fired.size(), 1u);
    RValue now{};
    ASSERT_TRUE(Wallpaper_GV_Config(nullptr, 0, &now));
    // The same object is shared, so a later change to the update's struct would be visible through
    // the configuration.
    EXPECT_EQ(now.pObj, update.pObj) << "a reference, not a copy";
    fired.clear();
    const RValue number = Num(3);
    const Errors raised;
    // A refused update raises one error and fires no event.
    Wallpaper_UpdateConfig(&number);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(raised.Count(), 1);
    EXPECT_EQ(raised.Last(), "Error in LiveWallpaper config update. Expected object as argument.");
    // Goes back to the values of the definition, not to the update before it: the title is "moss"
    // again and the section has returned.
    Wallpaper_ResetConfig();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(SameJson(fired[0].second, kDefaults));
}

TEST_F(Wallpaper, SubscriptionsSendTheirMessageAndTrackTheDesktopMouse) {
    Link();
    SetSubscriptions(R"(["desktop_mouse","clock"])");
    // The flag follows the latest accepted list: set when it names desktop_mouse, cleared by the
    // empty list below.
    EXPECT_TRUE(g_WallpaperDesktopMouse);
    EXPECT_TRUE(SameJson(companion.Next(),
                         R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["desktop_mouse","clock"]}})"));
    RValue data{};
    EXPECT_TRUE(Wallpaper_GV_SubscriptionData(nullptr, 0, &data));
    // The data starts as an empty struct and is readable before the companion has sent any.
    EXPECT_TRUE(SameJson(Json(&data), "{}"));
    SetSubscriptions("[]");
    EXPECT_FALSE(g_WallpaperDesktopMouse);
    // An empty list is still a declaration and is sent, which tells the companion to stop.
    EXPECT_TRUE(SameJson(companion.Next(),
                         R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":[]}})"));
    const Errors raised;
    // One bad member refuses the whole list, although "clock" alone would be accepted; nothing is
    // sent and the stored message stays as it was.
    SetSubscriptions(R"(["clock",4])");
    EXPECT_EQ(raised.Last(), "Error in LiveWallpaper subscriptions definition. Array members should be strings.");
    EXPECT_EQ(companion.Next(200), "<none>");
    EXPECT_TRUE(SameJson(g_WallpaperTexts.subscriptionsMessage,
                         R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":[]}})"))
        << "the previous declaration stays";
}

TEST_F(Wallpaper, TheNotSupportedNamesAnswerZeroWithTheirLine) {
    struct Case {
        const char* prefix;
        int names;
        const char* line;
    } cases[] = {{"win8_", kWindows8StubNames, "Windows8 functionality not supported\n"},
                 {"uwp_", kWindowsUWPStubNames, "Windows UWP functionality not supported\n"}};
    for (const Case& c : cases) {
        int registered = 0;
        for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
            const char* name = g_BuiltinFunctions[i].name;
            // rfind with position 0 can match only at the start, so this keeps just the names that
            // begin with the prefix.
            if (name == nullptr || std::string(name).rfind(c.prefix, 0) != 0) continue;
            if (std::string(name) == "uwp_check_privilege") continue;  // answered elsewhere
            ++registered;
            // Cleared per name, so the comparison below requires exactly one line from each call.
            debug.text.clear();
            const RValue& r = calls.Call(name, {Str("x")});
            EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
            EXPECT_EQ(r.val, 0.0) << name;
            EXPECT_EQ(debug.text, c.line) << name;
        }
        // Compared with the declared number, so both a missing name and a doubled one are noticed.
        EXPECT_EQ(registered, c.names) << "each name once";
    }
}

// --- the link -------------------------------------------------------------------

TEST_F(Wallpaper, MessagesAreFramedAcrossAndWithinReads) {
    Link();
    SetConfig(kDefinition);
    SetSubscriptions(R"(["clock"])");
    // Takes the definition, the configuration and the subscriptions off the connection first.
    for (int i = 0; i < 3; ++i) companion.Next();
    fired.clear();
    // A message split across two reads: handled once, when whole.
    const std::string one = Companion::Frame(R"({"type":"config_update","value":{"title":"one"}})");
    // Ten bytes are the 4-byte count and the first 6 bytes of text, so the link knows the length
    // but must wait for the rest.
    Deliver(one.substr(0, 10));
    EXPECT_TRUE(fired.empty());
    Deliver(one.substr(10));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(SameJson(fired[0].second, R"({"title":"one"})"));
    // A length prefix split across reads.
    const std::string two = Companion::Frame(R"({"type":"config_update","value":{"title":"two"}})");
    // Two of the four count bytes: the length itself cannot be worked out before the second read.
    Deliver(two.substr(0, 2));
    Deliver(two.substr(2));
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_TRUE(SameJson(fired[1].second, R"({"title":"two"})"));
    // Two messages in one read, in order.
    Deliver(Companion::Frame(R"({"type":"config_update","value":{"title":"a"}})") +
            Companion::Frame(R"({"type":"subscription_data","value":{"clock":12}})"));
    // Two more events from a single read, in the order sent: the configuration first, then the
    // subscription data.
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[2].first, kWallpaperEventConfig);
    EXPECT_TRUE(SameJson(fired[2].second, R"({"title":"a"})"));
    EXPECT_EQ(fired[3].first, kWallpaperEventSubscriptionData);
    EXPECT_TRUE(debug.Has("NetworkManager::Process, processing message of 46 bytes: "
                          "{\"type\":\"config_update\",\"value\":{\"title\":\"a\"}}.\n"))
        << debug.text;
    // Messages without a value, without a type text, or of another type change nothing.
    fired.clear();
    Deliver(Companion::Frame(R"({"type":"config_update"})") + Companion::Frame(R"({"value":{"title":"x"}})") +
            Companion::Frame(R"({"type":"other","value":{}})") + Companion::Frame("{}"));
    EXPECT_TRUE(fired.empty());
    // The last valid update is still in force after the four messages that change nothing.
    EXPECT_TRUE(SameJson(ConfigNow(), R"({"title":"a"})"));
}

TEST_F(Wallpaper, ResetAndConnectedAnswerWithTheConfigurationMessages) {
    Link();
    SetConfig(kDefinition);
    SetSubscriptions(R"(["clock"])");
    // A definition sends two messages, itself and then the current values; the subscriptions
    // message follows from the second call.
    EXPECT_TRUE(companion.Next().find("\"config_definition\"") != std::string::npos);
    const std::string configText = companion.Next();
    EXPECT_TRUE(SameJson(configText, std::string(R"({"type":"config","value":)") + kDefaults + "}")) << configText;
    companion.Next();
    Deliver(Companion::Frame(R"({"type":"config_update","value":{"title":"x"}})"));
    fired.clear();
    Deliver(Companion::Frame(R"({"type":"config_reset"})"));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(SameJson(fired[0].second, kDefaults));
    // This is the first message since the update, so an update from the companion is not echoed
    // back; only the reset is answered.
    EXPECT_TRUE(SameJson(companion.Next(), std::string(R"({"type":"config","value":)") + kDefaults + "}"));
    // "connected" with a value applies it, then the three messages in order.
    fired.clear();
    Deliver(Companion::Frame(R"({"type":"connected","value":{"title":"c"}})"));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(companion.Next().find("\"config_definition\"") != std::string::npos);
    // The answer carries the value just applied, not the defaults, so it was applied before the
    // reply was made.
    EXPECT_TRUE(SameJson(companion.Next(), R"({"type":"config","value":{"title":"c"}})"));
    EXPECT_TRUE(companion.Next().find("\"subscriptions\"") != std::string::npos);
    // Without a value: the three messages and nothing else.
    fired.clear();
    Deliver(Companion::Frame(R"({"type":"connected"})"));
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(companion.Next().find("\"config_definition\"") != std::string::npos);
    EXPECT_TRUE(companion.Next().find("\"config\"") != std::string::npos);
    EXPECT_TRUE(companion.Next().find("\"subscriptions\"") != std::string::npos);
}

TEST_F(Wallpaper, BadPacketsRaiseTheirErrors) {
    Link();
    SetConfig(kDefinition);
    // The two messages caused by the definition are taken off before the bad packets are sent.
    companion.Next();
    companion.Next();
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {{"{not json", "JSON parse error of packet."}, {"[1,2]", "Unsupported structure of packet."},
                 {"17", "Unsupported structure of packet."}};
    for (const Case& c : cases) {
        const Errors raised;
        Deliver(Companion::Frame(c.text));
        EXPECT_EQ(raised.Count(), 1) << c.text;
        EXPECT_EQ(raised.Last(), c.error) << c.text;
    }
    // The stream keeps its framing after them.
    fired.clear();
    // The count in front lets the link step over a packet it cannot use and find the start of the
    // next one.
    Deliver(Companion::Frame(R"({"type":"config_update","value":{"ok":1}})"));
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Wallpaper, PingsEveryTenSecondsAndReconnectsAfterTheCompanionLeaves) {
    Link();
    // One unit short of the interval, so no ping may be sent yet.
    g_now = 9999999;
    NetworkManager_FrameUpdate();
    EXPECT_EQ(companion.Next(100), "<none>");
    g_now = 10000000;
    NetworkManager_FrameUpdate();
    // Compared as exact text, including the space after the colon: 16 bytes in all.
    EXPECT_EQ(companion.Next(), "{\"type\": \"ping\"}");
    EXPECT_EQ(companion.Raw(), "") << "nothing but the 4-byte count and 16 bytes";
    // The companion goes away; the next tick connects again and pings.
    companion.CloseConnection();
    g_now = 20000000;
    // The condition is true at once, so this runs a single frame, and it does so through the
    // installed stage instead of calling the manager directly.
    ProcessUntil([] { return true; });
    ASSERT_TRUE(companion.Accept()) << debug.text;
    EXPECT_EQ(companion.Next(), "{\"type\": \"ping\"}");
    // One line from the first connection and one from the reconnect; more would mean that it
    // connected without need.
    EXPECT_EQ(debug.Count("Connecting to localhost:"), 2);
}

TEST_F(Wallpaper, AnOversizedCountClosesTheLinkUntilTheNextTick) {
    Link();
    // The smallest count that is refused, one above the limit.
    const uint32_t n = kWallpaperLinkMaxMessage + 1;
    const std::string head{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    // Only two bytes follow the count, so the link must decide from the count alone instead of
    // waiting for the rest.
    Deliver(head + "{}");
    // The socket is dropped but the manager stays, which lets the next tick connect again.
    EXPECT_EQ(NetworkManager_Get()->m_socket, nullptr);
    g_now = 10000000;
    NetworkManager_FrameUpdate();
    ASSERT_TRUE(companion.Accept()) << debug.text;
    EXPECT_EQ(companion.Next(), "{\"type\": \"ping\"}");
}

TEST_F(Wallpaper, WithoutACompanionEachTickTriesAgain) {
    // A port nobody listens on: the companion's own port, closed.
    int port = 0;
    {
        // Used only to obtain a port; leaving the block closes its listener, so connections to
        // that port are refused.
        Companion gone;
        port = gone.port;
    }
    g_WallpaperMode = true;
    g_WallpaperLinkPort = port;
    NetworkManager_Create();
    for (int tick = 1; tick <= 3; ++tick) {
        // Each round moves the clock by exactly one interval, so each update is due for a tick.
        g_now = int64_t(tick) * 10000000;
        NetworkManager_FrameUpdate();
    }
    // A refusal seen at the connect drops the socket at once; one that comes
    // later fails the ping that follows. Either way the ticks keep trying.
    EXPECT_GE(debug.Count("Connecting to localhost:" + std::to_string(port) + "...\n"), 3) << debug.text;
    EXPECT_TRUE(debug.Has("Error connecting socket to localhost:" + std::to_string(port)) ||
                debug.Has("Error sending packet. Error code: "))
        << debug.text;
}

}  // namespace
