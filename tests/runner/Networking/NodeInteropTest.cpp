// WebSocket interoperability on 127.0.0.1 with an independent peer: Node's
// built-in WebSocket client against the engine's server, and a server on
// node:http's upgrade event against the engine's client. Node runs as a
// child process that prints one JSON object a line; the tests poll the
// engine until the lines they wait for arrive (deadline 20 s). Without node
// on the PATH the tests are skipped.
#include "NetTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Function/Function.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

// POSIX leaves the declaration to the program. It is handed to posix_spawn so that the child gets
// this process's environment.
extern char** environ;

using namespace net_test;

namespace {

// On opening, the client sends a text, four binary bytes and 70000 characters; that last length
// exceeds 65535 and so needs the eight-byte length field of a WebSocket frame. It closes after the
// second message it receives, so the test must send exactly two. The tests compare printed lines
// literally, which makes the order of the keys in each object part of the contract.
constexpr const char* kClientScript = R"JS(
const port = process.argv[2];
const out = (o) => console.log(JSON.stringify(o));
const ws = new WebSocket(`ws://127.0.0.1:${port}/spores`);
ws.binaryType = 'arraybuffer';
let got = 0;
ws.onopen = () => {
  out({ev: 'open'});
  ws.send('hello engine');
  ws.send(new Uint8Array([0, 1, 2, 255]));
  ws.send('m'.repeat(70000));
};
ws.onmessage = (m) => {
  if (typeof m.data === 'string') out({ev: 'text', data: m.data});
  else out({ev: 'binary', data: [...new Uint8Array(m.data)].join(',')});
  if (++got === 2) ws.close(1000, 'done');
};
ws.onclose = (e) => { out({ev: 'close', code: e.code, clean: e.wasClean}); process.exit(0); };
ws.onerror = (e) => out({ev: 'error', message: String(e.message)});
setTimeout(() => { out({ev: 'timeout'}); process.exit(1); }, 20000);
)JS";

// The server listens on port 0 and prints the port it got. After the handshake it sends a text, a
// binary and a fragmented message unprompted, then parses what comes back. Incoming bytes collect
// in buf until a frame is complete: a masked frame with 3 payload bytes needs 2 + 4 + 3 = 9. The
// text "bye" makes it send a close frame with 0x03E8, which is 1000. Its frame helper writes only
// the one-byte and two-byte length forms, so payloads must stay below 65536 bytes.
constexpr const char* kServerScript = R"JS(
const http = require('node:http');
const crypto = require('node:crypto');
const out = (o) => console.log(JSON.stringify(o));
function frame(op, payload, fin = true) {
  const n = payload.length;
  const head = n < 126 ? Buffer.from([(fin ? 0x80 : 0) | op, n])
             : Buffer.from([(fin ? 0x80 : 0) | op, 126, n >> 8, n & 255]);
  return Buffer.concat([head, payload]);
}
const server = http.createServer((req, res) => { res.writeHead(404); res.end(); });
server.on('upgrade', (req, sock) => {
  out({ev: 'upgrade', version: req.headers['sec-websocket-version'], upgrade: req.headers['upgrade']});
  const accept = crypto.createHash('sha1')
      .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  sock.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
             'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n');
  sock.write(frame(1, Buffer.from('hello engine')));
  sock.write(frame(2, Buffer.from([0, 1, 2, 255])));
  // A text message in three fragments with a ping between them.
  sock.write(Buffer.concat([frame(1, Buffer.from('frag'), false), frame(0, Buffer.from('ment'), false),
                            frame(9, Buffer.from('are you there')), frame(0, Buffer.from('ed'))]));
  let buf = Buffer.alloc(0);
  sock.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    for (;;) {
      if (buf.length < 2) return;
      const op = buf[0] & 15, masked = (buf[1] & 128) !== 0;
      let n = buf[1] & 127, at = 2;
      if (n === 126) { if (buf.length < 4) return; n = buf.readUInt16BE(2); at = 4; }
      else if (n === 127) { if (buf.length < 10) return; n = Number(buf.readBigUInt64BE(2)); at = 10; }
      if (!masked) { out({ev: 'unmasked'}); sock.destroy(); return; }
      if (buf.length < at + 4 + n) return;
      const key = buf.subarray(at, at + 4);
      const p = Buffer.from(buf.subarray(at + 4, at + 4 + n));
      for (let i = 0; i < n; ++i) p[i] ^= key[i & 3];
      buf = buf.subarray(at + 4 + n);
      if (op === 1) {
        out({ev: 'text', data: p.toString()});
        if (p.toString() === 'bye') sock.write(frame(8, Buffer.from([0x03, 0xE8])));
      } else if (op === 2) out({ev: 'binary', data: [...p].join(',')});
      else if (op === 10) out({ev: 'pong', data: p.toString()});
      else if (op === 8) { out({ev: 'close', code: n >= 2 ? p.readUInt16BE(0) : 0}); sock.end(); }
    }
  });
});
server.listen(0, '127.0.0.1', () => out({ev: 'listening', port: server.address().port}));
setTimeout(() => { out({ev: 'timeout'}); process.exit(1); }, 20000);
)JS";

// The node executable on the PATH, or empty.
std::string FindNode() {
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    // Without a further colon the end of the list counts as one, so the last directory is tried
    // too. For "/a:/b", from goes 0, 3, 6, and 6 is past the size of 5, which ends the loop.
    while (from <= list.size()) {
        size_t colon = list.find(':', from);
        if (colon == std::string::npos) colon = list.size();
        const std::string candidate = list.substr(from, colon - from) + "/node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        from = colon + 1;
    }
    return "";
}

// The major version of that node, or 0.
int NodeMajor(const std::string& node) {
    // The single quotes keep a path with spaces in one piece for the shell, and the redirection
    // keeps node's complaints out of the test output.
    FILE* p = popen(("'" + node + "' --version 2>/dev/null").c_str(), "r");
    if (p == nullptr) return 0;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    // atoi starts after the "v" and stops at the first dot. Any other output gives 0, which SetUp
    // treats as too old.
    return got && line[0] == 'v' ? std::atoi(line + 1) : 0;
}

// A node child process running a script; its output read line by line
// without blocking.
class NodePeer {
public:
    // Node 20 and 21 have their WebSocket client behind a flag.
    bool Start(const std::string& node, int major, const char* script, const std::vector<std::string>& args) {
        // A writable array, since mkstemp replaces the six X characters in place with the name it
        // chose.
        char name[] = "/tmp/vn-node-peer-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return false;
        // Remembered before the write, so the destructor removes the file even when a later step
        // of Start fails.
        m_script = name;
        const ssize_t wrote = write(fd, script, std::strlen(script));
        close(fd);
        if (wrote != ssize_t(std::strlen(script))) return false;
        int pipes[2];
        if (pipe(pipes) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the pipe's write end, and the read end, which only
        // the parent uses, is closed.
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        std::vector<std::string> argv = {node, "--no-warnings"};
        if (major < 22) argv.push_back("--experimental-websocket");
        // Node takes its own options before the script name and hands what follows to the script,
        // whose process.argv[2] is therefore the first entry of args.
        argv.push_back(m_script);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // These pointers refer to the strings in argv, so argv must not change between here and
        // the spawn. The null pointer added next ends the list.
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const int r = posix_spawn(&m_pid, node.c_str(), &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copy of the write end. If the parent kept this one open, the pipe
        // would never report end of file after the child exits.
        close(pipes[1]);
        m_out = pipes[0];
        // With nothing to read, read now fails at once instead of waiting, so Lines can be called
        // between two engine polls without stalling them.
        fcntl(m_out, F_SETFL, O_NONBLOCK);
        return r == 0;
    }
    ~NodePeer() {
        // The guard matters: kill with -1 would signal every process this user may signal. Waiting
        // after the kill collects the child so that no zombie remains.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
        if (!m_script.empty()) unlink(m_script.c_str());
    }
    // Every line printed so far.
    const std::vector<std::string>& Lines() {
        // Output arrives in arbitrary pieces. Whatever follows the last newline stays in m_pending
        // until a later call completes it, so m_lines holds whole lines only.
        char buf[65536];
        ssize_t r;
        while ((r = read(m_out, buf, sizeof buf)) > 0) m_pending.append(buf, size_t(r));
        size_t nl;
        while ((nl = m_pending.find('\n')) != std::string::npos) {
            m_lines.push_back(m_pending.substr(0, nl));
            m_pending.erase(0, nl + 1);
        }
        return m_lines;
    }
    // Reads new output first, then searches every line since the start; a match does not consume
    // the line, so the checks can come in any order.
    bool Has(const std::string& text) {
        for (const std::string& l : Lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string All() {
        std::string all;
        for (const std::string& l : Lines()) all += l + "\n";
        return all;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_script, m_pending;
    std::vector<std::string> m_lines;
};

// Runs the engine in the test process and node as the peer. Events collect in the fixture for the
// length of a test, so a later check can still find an early one.
class NodeInterop : public ::testing::Test {
protected:
    void SetUp() override {
        node = FindNode();
        // GTEST_SKIP returns from SetUp here, before saved is set; TearDown recognises a skipped
        // test by the null pointer and leaves the engine alone.
        if (node.empty()) GTEST_SKIP() << "node is not installed (tools/setup-deps installs nodejs): skipping the "
                                          "WebSocket interoperability tests";
        major = NodeMajor(node);
        if (major < 20) GTEST_SKIP() << "node " << major << " has no built-in WebSocket client (20 or later is needed): "
                                     << "skipping the WebSocket interoperability tests";
        int32_t index = -1;
        // The function table outlives a single test, so the builtins are registered only if no
        // earlier test has done so.
        if (!Function_Find("network_create_socket", &index)) Builtins_RegisterNetworking();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
        calls.Call("network_set_config", {Num(0), Num(10000)});  // connect timeout
        // The connect call has to finish before it returns: the second test reads its result and
        // the peer's upgrade line directly afterwards, with no polling between.
        g_network_async_connect = false;
    }
    void TearDown() override {
        if (saved == nullptr) return;
        // Sockets go first, then the events still queued are drained, and only then are the
        // buffers deleted. The console is put back before the fixture, which owns the capturing
        // one, is destroyed.
        Socket_FreeAll();
        TakeEvents();
        for (int32_t b : buffers) Buffer_Delete(b);
        g_NetworkConnectTimeout = 50000;
        g_DebugConsole = saved;
        calls.Clear();
    }
    double Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)).val; }
    RValue BufferOf(const std::string& bytes) {
        // An empty payload still asks for a buffer of one byte. The index is noted in buffers so
        // that TearDown deletes it.
        const int32_t b = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_fixed, 1);
        buffers.push_back(b);
        // The bytes go straight into the buffer's memory, so the tests state the length themselves
        // in each send call.
        std::memcpy(Buffer_Get(b)->m_pData, bytes.data(), bytes.size());
        return Ref(kRefTypeBuffer, b);
    }
    // Polls the engine until done or 20 s have passed.
    bool Until(const std::function<bool()>& done) {
        // Unlike PollUntil this adds to the fixture's own event list, so done also sees events
        // from earlier waits. The longer limit leaves time for a node process to start.
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < stop) {
            Network_Poll();
            for (Event& e : TakeEvents()) events.push_back(e);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Type 3 events carry received data. The list is rebuilt in arrival order on every call, so
    // its indices match the order in which the peer sent its messages.
    std::vector<Event> Data(int id) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.Real("type") == 3 && e.Real("id") == id) out.push_back(e);
        return out;
    }

    std::string node;
    int major = 0;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
    BuiltinCalls calls;
    std::vector<int32_t> buffers;
    std::vector<Event> events;
};

TEST_F(NodeInterop, NodeClientTalksToTheEngineServer) {
    const int port = FreePort();
    // The server must be listening before the peer starts, because the script connects as soon as
    // it runs.
    const int server = int(Call("network_create_server_raw", {Num(6), Num(port), Num(4)}));
    ASSERT_GE(server, 0);
    NodePeer peer;
    ASSERT_TRUE(peer.Start(node, major, kClientScript, {std::to_string(port)}));
    int conn = -1;
    ASSERT_TRUE(Until([&] {
        // A type 1 event announces the connection, and its "socket" value is the id under which
        // the data events for it arrive.
        for (const Event& e : events)
            if (e.Real("type") == 1) conn = int(e.Real("socket"));
        return conn >= 0 && Data(conn).size() >= 3;
    })) << console.text << peer.All();
    const std::vector<Event> data = Data(conn);
    // Exactly three: the long message must not be split over several events.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].data, "hello engine");
    // 2 marks text and 1 binary; the same numbers are the last argument of network_send_raw below.
    EXPECT_EQ(data[0].Real("message_type"), 2);
    EXPECT_EQ(data[1].data, Bytes({0, 1, 2, 255}));
    EXPECT_EQ(data[1].Real("message_type"), 1);
    EXPECT_EQ(data[2].data, std::string(70000, 'm'));
    // And back, text and binary; the client then closes with 1000.
    Call("network_send_raw", {Num(conn), BufferOf("hi node"), Num(7), Num(2)});
    // This is the second message the client receives, and it is what makes the client start
    // closing.
    Call("network_send_raw", {Num(conn), BufferOf(Bytes({9, 8, 7})), Num(3), Num(1)});
    // The close line is the last one the script prints in a normal run, so once it is there the
    // text and binary lines can be checked without more waiting.
    ASSERT_TRUE(Until([&] { return peer.Has("\"ev\":\"close\""); })) << console.text << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"text","data":"hi node"})")) << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"binary","data":"9,8,7"})")) << peer.All();
    // The server answered the close frame: a clean close with the code.
    EXPECT_TRUE(peer.Has(R"({"ev":"close","code":1000,"clean":true})")) << peer.All();
    EXPECT_FALSE(peer.Has("\"error\"")) << peer.All();
    // The peer's close line can appear before the engine has noticed the end of the connection, so
    // the type 2 event needs a wait of its own.
    ASSERT_TRUE(Until([&] {
        for (const Event& e : events)
            if (e.Real("type") == 2 && e.Real("socket") == conn) return true;
        return false;
    })) << console.text;
    EXPECT_TRUE(console.Has("Connection closed, error code 1000.")) << console.text;
}

TEST_F(NodeInterop, EngineClientTalksToANodeHttpUpgradeServer) {
    NodePeer peer;
    ASSERT_TRUE(peer.Start(node, major, kServerScript, {}));
    int port = 0;
    ASSERT_TRUE(Until([&] {
        for (const std::string& l : peer.Lines()) {
            // The searched text is 7 characters long, so at + 7 is the first digit, and atoi stops
            // at the closing brace.
            const size_t at = l.find("\"port\":");
            if (l.find("listening") != std::string::npos && at != std::string::npos) port = std::atoi(l.c_str() + at + 7);
        }
        return port > 0;
    })) << peer.All();
    const int client = int(Call("network_create_socket", {Num(6)}));
    // 0 is the result of a successful connect.
    ASSERT_EQ(Call("network_connect_raw", {Num(client), Str("ws://127.0.0.1/chat"), Num(port)}), 0) << console.text;
    EXPECT_TRUE(peer.Has(R"({"ev":"upgrade","version":"13","upgrade":"websocket"})")) << peer.All();
    // The server sends its messages right after the handshake, so nothing has to be sent to it
    // first.
    ASSERT_TRUE(Until([&] { return Data(client).size() >= 3; })) << console.text << peer.All();
    const std::vector<Event> data = Data(client);
    // A fourth event here would mean that a fragment or the ping had been passed on as data.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].data, "hello engine");
    EXPECT_EQ(data[0].Real("message_type"), 2);
    EXPECT_EQ(data[1].data, Bytes({0, 1, 2, 255}));
    EXPECT_EQ(data[1].Real("message_type"), 1);
    // Joined from "frag", "ment" and "ed". The type is text although the last two frames carry
    // opcode 0, since only the first frame of a message names its kind.
    EXPECT_EQ(data[2].data, "fragmented");
    EXPECT_EQ(data[2].Real("message_type"), 2);
    // The ping between the fragments was answered with its payload.
    ASSERT_TRUE(Until([&] { return peer.Has("pong"); })) << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"pong","data":"are you there"})")) << peer.All();
    // Text and binary back, masked; the server then closes and the client
    // answers the close.
    Call("network_send_raw", {Num(client), BufferOf(Bytes({5, 4, 3})), Num(3), Num(1)});
    // Must be the last send, as the script answers "bye" with its close frame.
    Call("network_send_raw", {Num(client), BufferOf("bye"), Num(3), Num(2)});
    // The script prints this line only on receiving a close frame, so it proves that the engine
    // answered the close and did not merely drop the connection.
    ASSERT_TRUE(Until([&] { return peer.Has("\"ev\":\"close\""); })) << console.text << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"binary","data":"5,4,3"})")) << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"text","data":"bye"})")) << peer.All();
    EXPECT_TRUE(peer.Has(R"({"ev":"close","code":1000})")) << peer.All();
    // The script destroys the socket at the first unmasked frame, as a client must mask everything
    // it sends.
    EXPECT_FALSE(peer.Has("unmasked")) << peer.All();
}

}  // namespace
