// Presence of programs and their windows, and starting programs.
//
// A program makes one of its windows findable by claiming the window's
// class name (and, optionally, its caption). The claim is a local socket
// that only the same user can reach. Other programs ask whether such a
// window exists and post it one of a few messages; the owner hears them
// through a signal. Programs are started from an argument list, never
// through a shell.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vz {

// The messages one program can post to another's window. They carry no data.
enum class WindowMessage : quint8 {
    Message306 = 1,    // window message 306: "look at your exchange files"
    Close = 2,         // the sender asks the window's program to close
    BringToFront = 3,  // the sender asks the window to show itself on top
};

// A window found by FindWindow. Null when nothing was found.
struct WindowRef {
    QString serverName;  // local socket name of the claim; "/proc/<pid>/fd/<n>" for one kept in its program
    bool IsNull() const { return serverName.isEmpty(); }
};

// The folder of this user's window claims, their lock files and other
// programs' instance files: $XDG_RUNTIME_DIR where it is a real folder of
// this user with mode 0700 and no ACL entry beyond the mode, on a way no
// other user may change; else one made here (0700) as "~/.cache/vizirad-run"
// or, where the home's way is not such, a "vizirad-run-<uid>-<n>" folder in
// the temporary folder, the place n that this user's places name as the one
// all of this user's programs meet in, checked alike (whatever another user
// holds or gives up there meanwhile). Empty when none serves, with the reasons in
// errorText; a folder another user may change is never used, and nothing
// another user made first takes its place. Where none serves, claims are
// kept in the programs themselves (see WindowPresence::Claim).
QString UserRuntimeDir(QString* errorText = nullptr);

// Why FindWindow cannot tell whether a window exists; empty when it can:
// by claims in UserRuntimeDir, else by claims kept in this user's programs
// (those whose real and effective uid are this user's).
QString FindWindowFault();

// The first live window whose class is className and whose caption is
// caption. An empty className matches any class; an empty caption matches
// any caption (both empty find nothing). A claim whose owner died is not a
// window. Where UserRuntimeDir serves, the claims there; else those kept in
// this user's programs (the processes are read only then).
// Callable from any thread.
WindowRef FindWindow(const QString& className, const QString& caption = QString());

// Whether FindWindow finds a window.
bool WindowExists(const QString& className, const QString& caption = QString());

// Of a claim kept in its program (a window FindWindow found where no folder
// serves): the process that keeps it, which runs as this user, and the
// caption it was claimed with, escaped as in the claim's name (letters and
// digits stand as they are). False for a claim in a folder, or one gone.
bool KeptClaimOwner(const WindowRef& window, qint64* pid, QString* captionPart);

// Posts the message to the window. True when it was handed over (the owner
// reads it when its event loop runs), false when the window is gone. A claim
// kept in its program is reached through that program's door, which no
// other user's program can pass.
bool PostWindowMessage(const WindowRef& window, WindowMessage message);

// Finds the window and posts the message to it.
bool PostWindowMessage(const QString& className, const QString& caption,
                       WindowMessage message);

// One claimed window. Lives in a thread with an event loop (normally the
// main thread); messages arrive there through MessageReceived.
class WindowPresence : public QObject {
    Q_OBJECT
public:
    explicit WindowPresence(const QString& className, const QString& caption = QString(),
                            QObject* parent = nullptr);
    ~WindowPresence() override;

    // Makes the window findable. False on a system failure (see ErrorText).
    // Another live window of the same class and caption (of the same class
    // alone when the caption is empty) does not stop the claim: both are
    // then present, and WasTaken tells the newcomer. The test and the claim
    // are one step, so two programs starting together cannot both miss
    // each other.
    // Where UserRuntimeDir finds no folder, the claim is kept in this
    // program, where no other user can deny or touch it: this user's
    // programs given the same session, home and temporary folders find it,
    // WasTaken tells as ever, messages reach it through a socket of the
    // program in the abstract namespace that lets in this user's programs
    // alone, and Notice says so with the reason.
    bool Claim();

    // Another window matched this one's class and caption when it claimed.
    bool WasTaken() const;

    // Gives the window a new caption; a claimed window is claimed again
    // under it (WasTaken then tells about the new caption). The caption it
    // has already leaves the claim and WasTaken as they are.
    bool SetCaption(const QString& caption);

    // Withdraws the claim. The destructor does it too.
    void Release();

    bool IsClaimed() const;
    QString ClassName() const;
    QString Caption() const;
    QString ErrorText() const;
    // Why a claim made is kept in this program (for the operator's journal);
    // empty for a claim in the folder.
    QString Notice() const;
    WindowRef Ref() const;

signals:
    void MessageReceived(vz::WindowMessage message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Runs action in context's thread when the process gets SIGTERM, SIGINT or
// SIGHUP (the end of the session): a program closes as the operator's close
// would, and its claims and their socket files go with it. Once per
// process; false when the signals cannot be caught.
// It also ends the program with the demonstration it runs for
// (EndWithDemonstration).
bool OnTerminationSignals(QObject* context, std::function<void()> action);

// The environment variable by which the programs a demonstration starts, at
// any depth, know it: its process number and start time.
inline constexpr char kDemonstrationVariable[] = "VIZIRAD_DEMONSTRATION";

// Marks this process as the demonstration for every program started from
// it from now on. False when its start time cannot be read.
bool MarkDemonstration();

// Where this program runs for a demonstration (kDemonstrationVariable), it
// gets SIGTERM when that demonstration ends, however it ends, or at once
// when it has ended already, and so ends as at the end of the session. The
// watch lives as long as context. False when the program runs for none.
bool EndWithDemonstration(QObject* context);

// Whether the peer at the other end of a connected local socket (its
// descriptor) runs as this user. False when the system cannot tell.
bool PeerIsSameUser(qintptr socketDescriptor);

// The folder of the sibling programs: $VIZIRAD_HOME when set, else the
// folder of the running program; with a trailing "/".
QString DefaultProgramDir();

// Finds a program named as the system names it ("Wardel.exe", "Postvane"):
// an absolute path is taken as it is; a name is looked for in programDir
// (DefaultProgramDir when empty) with a trailing ".exe" dropped, then with
// it, then on the PATH. Never in the current folder. Empty when there is no
// such executable file.
QString ResolveProgram(const QString& program, const QString& programDir = QString());

struct StartResult {
    bool ok = false;
    qint64 pid = 0;
    QString program;    // the resolved program file
    QString errorText;  // why the start failed
    explicit operator bool() const { return ok; }
};

// Starts the program detached, with the arguments as they are (no shell,
// no quoting needed), in workingDir (the current folder when empty).
StartResult StartProgram(const QString& program, const QStringList& arguments,
                         const QString& programDir = QString(),
                         const QString& workingDir = QString());

}  // namespace vz

Q_DECLARE_METATYPE(vz::WindowMessage)
