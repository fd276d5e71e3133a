#pragma once
// The device view: the lower pane of the main window. It shows the selected
// device with its adapter, type, pins, size, supplies and identification
// codes, the loaded file and the buffer checksum, the production counts and
// one coloured cell per module. The core feeds it through shell::DeviceView;
// the view registers itself there while it exists.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/DeviceSelectionRecord.h"

// A Windows colour value, 0x00BBGGRR, as a Qt colour.
QColor ColorFromRef(std::uint32_t colorRef);

class CDevView final : public QWidget, public shell::DeviceView, public shell::DeviceDisplay {
    Q_OBJECT

public:
    static constexpr std::uint32_t ValueColour = 0x6E5A5A;
    static constexpr std::uint32_t EditedFileColour = 0xFFFF00;
    static constexpr std::uint32_t DeviceColour = 0xFF0000;
    static constexpr std::uint32_t CellTextColour = 0x00FFFF;

    enum class CellBorder { Unchanged, Added, Removed };

    // How a module cell looks for one cell code (9 + socket state, or 17).
    struct CellLook {
        bool keepTextColour;  // the text colour stays as it was
        bool textIsFace;      // else textColour
        std::uint32_t textColour;
        bool backgroundIsFace;  // else background
        std::uint32_t background;
        CellBorder border;
        bool enabled;
    };

    struct ModuleCell {
        std::uint8_t code = 17;
        QColor text;
        QColor background;
        bool border = false;
        bool enabled = true;
    };

    explicit CDevView(QWidget* parent = nullptr);
    ~CDevView() override;
    CDevView(const CDevView&) = delete;
    CDevView& operator=(const CDevView&) = delete;

    // shell::DeviceView
    void SetChecksum(std::uint32_t sum, const char* text) override;
    void SetFileName(const char* name) override;
    void SetVectorCount(long count) override;
    bool UpdateEditedFlag() override;
    void MarkChecksumSaved() override;
    void Repaint() override;

    // The device texts common to every kind: names, adapter, type, note, pins,
    // identification codes and the checksum text.
    void ShowDevice(const DeviceSelectionRecord& record, int pinCount);
    // A memory or logic device: size in addresses and data width in bits, and
    // its supply value cells (hundredths of a volt; null for none).
    void ShowMemoryDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t size, int widthBits,
                          const std::int32_t* vcc, const std::int32_t* vpp) override;
    void ShowLogicDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t dataSize,
                         const std::int32_t* vcc) override;
    // A memory-test device: its test data size; the vector count starts at 0.
    void ShowSupplies(const std::int32_t* vcc, const std::int32_t* vpp) override;
    void ShowTestDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t testDataSize) override;
    void ReleaseSupplies() override;

    // The cell code of a socket state: 9 + state for 0 to 7, else 17.
    static std::uint8_t CellCodeForSocketState(std::uint8_t state);
    static CellLook LookForCode(std::uint8_t code);

    // What the view shows, brought up to date from its fields and the system
    // settings as painting does it.
    void UpdateShownState();

    bool Edited() const { return edited_; }
    std::uint32_t Checksum() const { return checksum_; }
    std::uint32_t SavedChecksum() const { return savedChecksum_; }
    const QString& FileText() const { return fileText_; }
    QColor FileColour() const;
    const QString& ChecksumText() const { return checksumText_; }
    const QString& SizeCaption() const { return sizeCaption_; }
    const QString& SizeText() const { return sizeText_; }
    const QString& ManufacturerCaptionShown() const { return shownManufacturerCaption_; }
    const QString& ManufacturerValueShown() const { return shownManufacturerValue_; }
    const QString& DeviceCaptionShown() const { return shownDeviceCaption_; }
    const QString& DeviceValueShown() const { return shownDeviceValue_; }
    const QString& VccCaptionShown() const { return shownVccCaption_; }
    const QString& VccValueShown() const { return shownVccValue_; }
    const QString& VppCaptionShown() const { return shownVppCaption_; }
    const QString& VppValueShown() const { return shownVppValue_; }
    const QString& DeviceText() const { return deviceText_; }
    const QString& TypeText() const { return typeText_; }
    const QString& AdapterText() const { return adapterText_; }
    const QString& NoteText() const { return noteText_; }
    const QString& CountText() const { return countText_; }
    const QString& FailureText() const { return failureText_; }
    long VectorCount() const { return vectorCount_; }
    const std::array<ModuleCell, ModuleCount>& Cells() const { return cells_; }

    // What the view says of the buffer's file: kept while a project load
    // builds another device and given back when the load is refused.
    struct FileState {
        QString file;
        std::uint32_t savedChecksum = 0;
        bool edited = false;
    };
    FileState KeptFileState() const { return {fileText_, savedChecksum_, edited_}; }
    void RestoreFileState(const FileState& state);

    // A field as the last paint left it: its whole text, the text in sight
    // (elided in the middle when it did not fit) and where it stands.
    struct ShownField {
        QString caption;
        QString text;
        QString shown;
        QRect box;
    };
    // The field of that caption, or null before the first paint.
    const ShownField* FieldShown(const QString& caption) const;
    int PaintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole text of an elided field as its tool tip.
    bool event(QEvent* event) override;

private:
    // One thing the view draws: a caption, a value or a module cell, with
    // everything that decides its look. During an operation the view paints
    // only the pieces that differ from those last painted.
    struct Piece {
        QRect box;
        QString text;
        QColor pen;
        QColor fill;  // invalid: the face shows
        bool border = false;
        int align = 0;
        bool operator==(const Piece&) const = default;
    };
    // The pieces as the view stands; fields, when given, receives the
    // fields with their whole texts.
    std::vector<Piece> Pieces(std::vector<ShownField>* fields) const;
    // A field's value as it fits its box. Eliding shapes the whole text, and
    // an operation asks for every field at each change of a count or a cell:
    // each field keeps its last answer until its value, its width or the
    // font changes.
    QString Elided(std::size_t field, const QFontMetrics& metrics, const QString& value, int width) const;

    // A device shown by a newly built group.
    void StartNewDevice();
    int LineHeight() const;
    QColor FaceColour() const;
    void UpdateCells();

    QString fileText_ = QStringLiteral("No File");
    QString deviceText_ = QStringLiteral("None");
    QString adapterText_ = QStringLiteral("None");
    QString noteText_ = QStringLiteral("No Note");
    QString typeText_ = QStringLiteral("None");
    QString pinText_ = QStringLiteral("None");
    QString checksumText_ = QStringLiteral("None");
    QString sizeText_ = QStringLiteral("None");
    QString manufacturerCode_ = QStringLiteral("None");
    QString deviceCode_ = QStringLiteral("None");
    QString manufacturerCaption_ = QStringLiteral("Manufacture Code : ");
    QString deviceCaption_ = QStringLiteral("Device Code : ");
    QString vccText_ = QStringLiteral("None");
    QString vppText_ = QStringLiteral("None");

    // What the last update put on show.
    QString sizeCaption_;
    QString shownManufacturerCaption_, shownManufacturerValue_;
    QString shownDeviceCaption_, shownDeviceValue_;
    QString shownVccCaption_, shownVccValue_;
    QString shownVppCaption_, shownVppValue_;
    QString countText_, failureText_;

    std::uint32_t checksum_ = 0;
    std::uint32_t savedChecksum_ = 0;
    bool edited_ = false;
    int kind_ = 0;  // 0 memory or logic device, 2 memory-test device
    std::uint32_t deviceSize_ = 0;
    std::uint32_t testDataSize_ = 0;
    long vectorCount_ = 0;
    static constexpr std::int32_t NoSupply = 0;
    const std::int32_t* vcc_ = &NoSupply;
    const std::int32_t* vpp_ = &NoSupply;

    std::array<ModuleCell, ModuleCount> cells_{};
    std::vector<ShownField> shownFields_;
    // The pieces on screen, as the paintings left them.
    std::vector<Piece> painted_;
    struct ElidedField {
        QString value;
        int width = -1;
        QFont font;
        QString shown;
    };
    mutable std::vector<ElidedField> elided_;
    int paintCount_ = 0;
};

// Creates the device view as the lower pane of the main window's client area.
CDevView* CreateDeviceView(QWidget* parent);
