// ctlsim: serves simulated controllers over TCP and on a pseudo-terminal
// until it is interrupted. See --help.
#include "platform/serial/serial_port.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/ctlsim/families.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vz::ctlsim;

namespace {

// Written by the signal handler and read by main's waiting loop; volatile sig_atomic_t is the type
// that may be shared that way, and the loop reads it afresh on each pass.
volatile std::sig_atomic_t gStop = 0;

// Does no more than set the flag, because locking, joining threads or printing is not allowed in a
// signal handler; main does the shutdown once its loop sees the flag.
void onSignal(int) { gStop = 1; }

// Ends the process with status 2. std::exit does not unwind main's stack, so a Simulator living
// there is not destroyed; the system closes its descriptors. Being noreturn, it lets the parsers
// below call it without a value to return.
[[noreturn]] void die(const QString& text)
{
    std::fprintf(stderr, "ctlsim: %s\n", qPrintable(text));
    std::exit(2);
}

// Both bounds are inclusive. Empty text, trailing letters and values too large for int all fail in
// toInt, so callers may cast the result to uint8_t or uint16_t without loss: "256" for a NET ends
// the program instead of becoming controller 0.
int parseNumber(const QString& text, int lo, int hi, const char* what)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // The user's text is filled in last, so a "%1" inside it is not taken for a placeholder by a
    // later arg().
    if (!ok || v < lo || v > hi)
        die(QStringLiteral("%1 must be a number from %2 to %3: \"%4\"").arg(what).arg(lo).arg(hi).arg(text));
    return v;
}

// The family names the demonstration serves, for the help text.
QString familyNames()
{
    QStringList names;
    for (const vz::ViewFamily& f : vz::kViewFamilies)
        names << QString::fromLatin1(f.name);
    return names.join(", ");
}

// The identity of the demonstration's controller of family `name`.
bool familyIdentity(const QString& name, Identity* id)
{
    // The name must match exactly, case included. The table has no Id3, so that byte is 0:
    // climat714 gives {0, 0, 0, 4, 67}, the same as --id with 0,0,0,4,67. Without a match `id` is
    // left as it was.
    for (const vz::ViewFamily& f : vz::kViewFamilies)
        if (name == QLatin1String(f.name)) {
            *id = {f.id1, f.id2, 0, f.zones, f.type};
            return true;
        }
    return false;
}

// "NET:REST" split at the first ':'; dies on a missing one.
std::pair<int, QString> netAnd(const QString& spec, const char* option, const char* rest)
{
    // Only the first colon counts, so the rest may hold more of them. An empty rest passes here
    // and is refused by the callers: no family has an empty name, and an empty identity does not
    // split into five parts.
    const qsizetype colon = spec.indexOf(':');
    if (colon < 0)
        die(QStringLiteral("%1 wants NET:%2, not %3").arg(option, rest, spec));
    return {parseNumber(spec.left(colon), 1, 255, "NET"), spec.mid(colon + 1)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("ctlsim");

    QCommandLineParser p;
    p.setApplicationDescription(
        "Controller simulator. Serves the block memories of simulated controllers\n"
        "over TCP (one port per controller, as an RS485-to-Ethernet converter) and\n"
        "on a pseudo-terminal (all controllers on one line). Reads return the\n"
        "memory, writes change it. Runs until interrupted.\n"
        "\n"
        "Answer forms: new (command byte xor FF), plus (command byte + 1), sum\n"
        "(header sum), old (command byte echoed, no trailing sum), none (no answer).\n"
        "Faults: silence, wrong-echo, bad-checksum, short-data, late.\n"
        "\n"
        "A controller names itself in the first five bytes of block 1 (Id1, Id2,\n"
        "Id3, model, type character), which Vizirad's \"Новый контроллер\" reads on\n"
        "\"Соединить\". To serve a controller of a family by hand, give it the\n"
        "family's identity and a port, then type 127.0.0.1:PORT in the dialog:\n"
        "  ctlsim --tcp 7:8007 --family 7:climat714\n"
        "Families: " + familyNames() + ".\n"
        "Other identities: --id 7:0,0,0,4,67 (Id1,Id2,Id3,model,type).");
    p.addHelpOption();
    const QCommandLineOption tcp("tcp", "Serve controller NET on TCP PORT (0: any free port). Repeatable.", "NET:PORT");
    const QCommandLineOption net("net", "Add controller NET (1..255). Repeatable.", "NET");
    const QCommandLineOption pty("pty", "Open a pseudo-terminal serving every controller; its path and the line of the COM-name map that names it are printed.");
    const QCommandLineOption link("link", "With --pty: also make a symbolic link PATH to the terminal.", "PATH");
    const QCommandLineOption bind("bind", "IPv4 address to listen on (default 127.0.0.1).", "ADDR", "127.0.0.1");
    const QCommandLineOption size("size", "Size of generated block images (default 1024).", "BYTES", "1024");
    const QCommandLineOption image("image", "Load block BLOCK of controller NET from FILE. Repeatable.", "NET:BLOCK:FILE");
    const QCommandLineOption form("form", "Answer form of every controller (default new).", "FORM", "new");
    const QCommandLineOption fault("fault", "Fault of every controller (default none).", "FAULT", "none");
    const QCommandLineOption faultCount("fault-count", "Exchanges the fault hits; -1 = all (default).", "N", "-1");
    const QCommandLineOption lateMs("late-ms", "Delay of the late fault in milliseconds (default 2000).", "MS", "2000");
    const QCommandLineOption family("family", "Give controller NET the identity of the demonstration's controller of family NAME. Repeatable.", "NET:NAME");
    const QCommandLineOption identity("id", "Give controller NET the identity ID1,ID2,ID3,MODEL,TYPE (decimal bytes). Repeatable.", "NET:BYTES");
    p.addOptions({tcp, net, pty, link, bind, size, image, form, fault, faultCount, lateMs, family, identity});
    // Prints and ends the process itself on --help or an unknown option, so the code below sees
    // only options declared above.
    p.process(app);

    const int blockSize = parseNumber(p.value(size), 1, 65535, "--size");
    // Form, fault and numbers are checked before the Simulator exists, so a mistyped value ends
    // the program before any port is open.
    AnswerForm theForm;
    if (!ParseForm(p.value(form).toStdString(), &theForm))
        die("unknown answer form: " + p.value(form));
    Fault theFault;
    if (!ParseFault(p.value(fault).toStdString(), &theFault))
        die("unknown fault: " + p.value(fault));
    const int count = parseNumber(p.value(faultCount), -1, 1000000, "--fault-count");
    const int late = parseNumber(p.value(lateMs), 0, 600000, "--late-ms");

    Simulator sim;
    // The ports are only collected here and bound further down, after images, identities, form and
    // fault are set; a client that connects at once then meets the finished controller.
    std::vector<std::pair<int, int>> ports;
    for (const QString& t : p.values(tcp)) {
        const QStringList parts = t.split(':');
        if (parts.size() != 2)
            die("--tcp wants NET:PORT, not " + t);
        ports.emplace_back(parseNumber(parts[0], 1, 255, "NET"), parseNumber(parts[1], 0, 65535, "PORT"));
        // controller() adds or finds, so naming one NET in two --tcp options gives two ports onto
        // the same memory.
        sim.controller(uint8_t(ports.back().first), blockSize);
    }
    for (const QString& n : p.values(net))
        sim.controller(uint8_t(parseNumber(n, 1, 255, "--net")), blockSize);
    for (const QString& spec : p.values(image)) {
        // Splits at the first two colons only, so the file name may contain colons. For
        // "7:2:/tmp/a:b", a is 1 and b is 3, giving NET 7, block 2 and file /tmp/a:b.
        const int a = spec.indexOf(':');
        const int b = a < 0 ? -1 : spec.indexOf(':', a + 1);
        if (b < 0)
            die("--image wants NET:BLOCK:FILE, not " + spec);
        const int n = parseNumber(spec.left(a), 1, 255, "NET");
        const int blk = parseNumber(spec.mid(a + 1, b - a - 1), 0, 255, "BLOCK");
        std::string error;
        if (!sim.controller(uint8_t(n), blockSize).loadBlock(uint8_t(blk), spec.mid(b + 1).toStdString(), &error))
            die(QString::fromStdString(error));
    }
    for (const QString& spec : p.values(family)) {
        const auto [n, name] = netAnd(spec, "--family", "NAME");
        Identity id{};
        if (!familyIdentity(name, &id))
            die("unknown family: " + name + " (families: " + familyNames() + ")");
        sim.controller(uint8_t(n), blockSize).setIdentity(id);
    }
    // Runs after the --family loop, so for a NET given both ways the --id bytes are set last,
    // whatever their order on the command line.
    for (const QString& spec : p.values(identity)) {
        const auto [n, text] = netAnd(spec, "--id", "ID1,ID2,ID3,MODEL,TYPE");
        const QStringList bytes = text.split(',');
        // split keeps empty parts, so "1,,2,3,4" passes this count and then fails in parseNumber
        // on the empty byte.
        if (bytes.size() != kIdentityBytes)
            die("--id wants five bytes ID1,ID2,ID3,MODEL,TYPE, not " + text);
        Identity id{};
        for (int i = 0; i < kIdentityBytes; ++i)
            id[size_t(i)] = uint8_t(parseNumber(bytes[i], 0, 255, "an identity byte"));
        sim.controller(uint8_t(n), blockSize).setIdentity(id);
    }
    // A controller named only by --net has no port of its own; it can be reached only through the
    // pseudo-terminal.
    if (ports.empty() && !p.isSet(pty))
        die("nothing to serve: give --tcp or --pty (see --help)");
    // A bare --pty gets controller 1, so that something answers on the line. Controllers named
    // only by --image, --family or --id do not count here, and 1 is added beside them.
    if (p.isSet(pty) && p.values(net).isEmpty() && ports.empty())
        sim.controller(1, blockSize);

    // Must come after the last controller() call, or a controller added later would keep the
    // default form and no fault. The counter is an int because a uint8_t would wrap from 255 to 0
    // and never end the loop. Each controller gets its own fault count.
    for (int n = 1; n <= 255; ++n)
        if (Controller* c = sim.find(uint8_t(n))) {
            c->setForm(theForm);
            c->setFault(theFault, count, late);
        }

    for (const auto& [n, port] : ports) {
        std::string error;
        const uint16_t bound = sim.serveTcp(uint8_t(n), uint16_t(port), p.value(bind).toStdString(), &error);
        if (bound == 0)
            die(QString::fromStdString(error));
        // Prints the port really bound, which is the only way to learn it when PORT was 0.
        std::printf("tcp %d %s:%u\n", n, qPrintable(p.value(bind)), unsigned(bound));
    }
    if (p.isSet(pty)) {
        std::string error;
        const std::string path = sim.servePty(&error);
        if (path.empty())
            die(QString::fromStdString(error));
        // symlink fails on a name that already exists, so a link left by an earlier run has to go
        // first.
        if (p.isSet(link)) {
            const QByteArray l = QFile::encodeName(p.value(link));
            ::unlink(l.constData());
            if (::symlink(path.c_str(), l.constData()) != 0)
                die("cannot make the link " + p.value(link));
        }
        std::printf("pty %s\n", path.c_str());
        // The line of the COM-name map that makes a port name open it.
        const QString target = p.isSet(link) ? p.value(link) : QString::fromStdString(path);
        std::printf("to open it as COM port n, add under [%s] of %s: %s\n", vz::kComPortMapSection,
                    qPrintable(vz::ComPortMapFile()), qPrintable(vz::ComPortMapLine(QStringLiteral("COMn"), target)));
    }
    // Into a pipe or file stdout is fully buffered; without the flush a script waiting for the
    // port or path would see nothing while the loop below runs.
    std::fflush(stdout);

    // Up to here an interrupt ends the process at once; from here on it only sets the flag and
    // leads to the orderly stop below.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The main thread only waits while the endpoints serve. The flag is looked at least about
    // every 100 ms, and a signal delivered to this thread cuts the sleep short.
    while (!gStop)
        ::usleep(100 * 1000);
    sim.stop();
    if (p.isSet(link))
        ::unlink(QFile::encodeName(p.value(link)).constData());
    return 0;
}
