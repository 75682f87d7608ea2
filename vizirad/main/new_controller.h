#pragma once
// The new-controller dialog TFNewCtr: reads a controller's identity over
// the link before any view exists, proposes the model and name, scans the
// serial ports for controllers, and creates the view; the same dialog edits
// the alias and description mode of an open view.
//
// The reading, the scan and the making of the view need no window and are
// tested apart; the dialog only wires its components to them.
#include "vizirad/core/controller.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace vz {

class PortLink;
class TFPicCtr;

// Converters are reached on TCP port 8000 + network number unless the
// address names a port.
inline constexpr int kConverterPortBase = 8000;
// The identity is read at this rate, from block 1 at offset 0.
inline constexpr uint16_t kIdentityBaud = 9600;
inline constexpr uint8_t kIdentityBlock = 1;

// The address the dialog reads through: an address without ":" gets ":"
// and 8000 + the network number; an empty one stays empty.
QString AddressWithConverterPort(const QString& address, uint8_t netNumber);

// ---- Reading an identity ----

struct IdentityResult {
    int Result = 0;      // the link's result: 0 failure, above 0 success (1: plain echo)
    QString LinkText;    // the link's text of the exchange
    TControllerId Id;    // the 7 bytes read, when Result is above 0
    bool Ok() const { return Result > 0; }
};

// Reads the 7 identity bytes of a controller that no view holds yet.
class IdentityReader {
public:
    explicit IdentityReader(PortLink& link) : link_(link) {}

    // Queues the read at the front of the link's ring; `done` runs in the
    // main thread once it is delivered. False when the ring is full.
    bool Read(uint8_t netNumber, const QString& portName, const QString& ipAddress,
              std::function<void(const IdentityResult&)> done, bool showProgress = true);

private:
    PortLink& link_;
};

// ---- Port scan ----

// Reads the identity at every address of every port in turn, one read at a
// time: addresses 0..99 on the first port, 1..99 on every further one; an
// answer in the plain-echo form ends its port at once.
class PortScanner {
public:
    PortScanner(PortLink& link, QStringList ports, int lastAddress = 99);

    bool Running() const { return running_; }
    void Start();
    void Stop();
    // One step of the 200 ms timer: when the previous read was delivered,
    // the next one is queued.
    void Step();

    // The answers so far, "<COM1 Номер 5>  " each; after a scan that found
    // nothing, "Контроллеры не обнаружены".
    const QString& Text() const { return text_; }
    int Found() const { return found_; }
    // Called in the main thread after each delivery and at the end.
    std::function<void()> Changed;

private:
    void Delivered(const IdentityResult& r);
    void NextPort();
    void Finish();

    IdentityReader reader_;
    QStringList ports_;
    int lastAddress_;
    bool running_ = false;
    bool waiting_ = false;
    int port_ = 0;
    int address_ = 0;
    int found_ = 0;
    QString text_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Making the view ----

// What the dialog holds when the operator presses OK.
struct NewControllerInput {
    std::array<QString, 5> IdTexts; // Id1, Id2, Id3, model, type as decimal texts
    uint8_t NetNumber = 0;
    QString PortName;
    QString IPAddress;
    QString Name;
    QString Alias;
    bool Xml = false;
};

// The identity of the five texts (a text that is not a byte counts as 0).
TControllerId IdentityFromTexts(const std::array<QString, 5>& texts);

// The per-type template: the program folder, the type byte in decimal and
// ".ctr".
QString TemplateFileName(uint8_t type);

// Creates the view the dialog asked for: from the type's template
// description when it exists, else by the factory; with the operator's
// network number, port (at most 5 characters), 9600 baud, address (at most
// 50; an address empties the port), alias and description mode. A
// template's own settings are read, but the identity and the address
// entered in the dialog stay. Nothing when the factory makes no view.
std::unique_ptr<TFPicCtr> MakeNewController(const NewControllerInput& input);

// ---- The dialog ----

class TFNewCtr : public QDialog {
    Q_OBJECT
public:
    // `link` may be null: reading and scanning then do nothing.
    explicit TFNewCtr(PortLink* link, QWidget* parent = nullptr);
    ~TFNewCtr() override;

    // The modal dialog for a new controller: the view created, or nothing.
    std::unique_ptr<TFPicCtr> NewControllerDialog();
    // The dialog on an open view: only its alias and description mode
    // change, on OK (true).
    bool EditController(TFPicCtr& view);
    // Opens a controller from a file, or runs the dialog for an empty name.
    std::unique_ptr<TFPicCtr> OpenControllerFile(const QString& fileName, const QString& dataDir);

    // ---- Steps the components trigger (also driven by tests) ----
    void Prepare();                 // the dialog as NewControllerDialog opens it
    void CBWriterCtrChange(int row); // a model row of the list chosen
    void IdEditChange();
    void BReadClick();
    void BSearchClick();
    void TimerScanTimer();
    // The input the fields hold now.
    NewControllerInput Input() const;
    // False, with a warning, when the name cannot be a file name.
    bool AcceptInput();

    // ---- Components, by their names ----
    QComboBox* CBWriterCtr = nullptr;
    std::array<QLineEdit*, 5> IdEdit{};   // IdEdit1 .. IdEdit5
    std::array<QLabel*, 4> IdCaption{};   // Id1 .. Id4
    QSpinBox* SECtrNum = nullptr;
    QComboBox* CBPort = nullptr;
    QLineEdit* eIPAddress = nullptr;
    QLineEdit* ECtrName = nullptr;
    QLineEdit* ECtrAlias = nullptr;
    QGroupBox* RGXml = nullptr;
    QRadioButton* RGXmlXml = nullptr;
    QRadioButton* RGXmlBin = nullptr;
    QPushButton* BRead = nullptr;
    QPushButton* BSearch = nullptr;
    QLabel* LMes = nullptr;
    QLabel* Lsst = nullptr;
    QPushButton* BDone = nullptr;
    QPushButton* BCancel = nullptr;
    QTimer* TimerScan = nullptr;

    // A read is under way (tests wait for it).
    bool Reading() const { return reading_; }

private:
    void CreateComponents();
    void Delivered(const IdentityResult& r);
    void FitMessages();
    int ChosenRow() const;

    PortLink* link_;
    std::unique_ptr<PortScanner> scanner_;
    bool reading_ = false;
    bool editing_ = false;
    std::array<QString, 4> idCaptions_; // the identity captions as translated
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The main window's "Параметры контроллера": the dialog on an open view
// (TFNewCtr::EditController); true when the operator pressed OK. False
// without a view.
bool EditControllerSettings(PortLink* link, TFPicCtr* view, QWidget* parent = nullptr);

} // namespace vz
