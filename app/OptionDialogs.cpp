/*
 * Builds the option pages and the parameter page from descriptors at run time and runs them in
 * modal sheets. A page creates its widgets on the first DoDataExchange call, then moves values
 * between them and its own copies: false fills the widgets, true reads them back. The caller's
 * option block or the kernel's parameters change only after the sheet was accepted, so Cancel just
 * drops the copies. The sheets share OptionPageCounter for control ids, and a cancel is remembered
 * in a flag until TakeCancelled collects it.
 */
#include "app/OptionDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/FieldExchange.h"
#include "foundation/SystemSettings.h"
#include "foundation/ui/FieldExchange.h"
#include "runtime/Kernel.h"
#include "tables/OptionPageSlice.h"

// Each run of a sheet sets this to 0 before it makes a page, and each page constructor raises it
// by one, so the pages of one sheet get the bases 0, 1, 2 in creation order. Ids of neighbouring
// pages overlap: number slot 1 of page 0 and slot 0 of page 1 are both 101, so a search by name
// has to start at the page.
int OptionPageCounter = 0;

namespace {

// A null caption becomes an empty one. Latin-1 turns each byte into one character, so bytes above
// 127 are not read as UTF-8 sequences.
QString Text(const char* text) {
    return QString::fromLatin1(text != nullptr ? text : "");
}

QString IdName(int id) {
    return QString::number(id);
}

// The bit has to lie in 0 to 31, because a wider shift of a 32-bit value is undefined.
bool Bit(std::uint32_t mask, int bit) {
    return ((mask >> bit) & 1u) != 0;
}

// The sizes of the page templates, in dialog units.
constexpr QSize OptionPageUnits(260, 347);
constexpr QSize ParameterPageUnits(250, 260);

// Makes the field wide enough to show the widest of the texts whole.
void FitField(QLineEdit* edit, std::initializer_list<std::string> texts) {
    // Measured with the font the edit has at this moment; a font set later does not widen the
    // field again.
    const QFontMetrics metrics(edit->font());
    int widest = 0;
    for (const std::string& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    // The text area of a line edit: the text, the edit's inner margin of 2 on
    // each side and the caret; the style adds the frame.
    const QMargins margins = edit->textMargins();
    // With a widest text of 40 pixels and no text margins this gives 40 + 4 + 1 = 45, before the
    // style adds its frame.
    const QSize text(widest + 2 * 2 + 1 + margins.left() + margins.right(), metrics.height());
    QStyleOptionFrame option;
    // The edit's own initStyleOption is protected, so the option is filled by hand here.
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // Only a minimum, so the layout may still stretch the field.
    edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width());
}

// The texts a field of the radix shows for the ends of its range.
std::string RadixText(std::int32_t value, int radix) {
    // False selects the direction from value to text, the same one that fills the page, so the
    // measured text has the form the field will show.
    DataExchange dx(false);
    std::string text;
    // A negative bound is passed on as its unsigned pattern: -1 becomes 4294967295.
    auto shown = static_cast<std::uint32_t>(value);
    DDX_RadixValue(dx, text, shown, radix);
    return text;
}

std::string VoltageText(std::int32_t value) {
    DataExchange dx(false);
    std::string text;
    DDX_Voltage(dx, text, value);
    return text;
}

std::string TimeText(std::int32_t value, int unit) {
    DataExchange dx(false);
    std::string text;
    DDX_TimeValue(dx, text, value, unit);
    return text;
}

// The ranges of the parameters: a voltage on a high-voltage channel goes to
// 24.50 V, others to 12.50 V; a time in microseconds to 999, in tenths of
// its unit to 999.9; a constant to 9999.
constexpr std::int32_t CountMaximum = 9999;

// In hundredths of a volt. The field's width and the range check both ask this function, so a
// change here keeps them in step.
std::int32_t VoltageMaximum(const ParameterObject& parameter) {
    return parameter.channel != 0 ? 2450 : 1250;
}

// Unit 0 counts whole microseconds, so 999 is the limit itself; for the other units 9999 stands
// for 999.9.
std::int32_t TimeMaximum(int unit) {
    return unit == 0 ? 999 : 9999;
}

// The widest texts a parameter's field shows: a range's last value, and the
// one before it for the forms that add a decimal place.
void FitParameterField(QLineEdit* edit, const ParameterObject& parameter) {
    switch (parameter.kind) {
        case ParameterVoltage:
            FitField(edit, {VoltageText(VoltageMaximum(parameter)), VoltageText(VoltageMaximum(parameter) - 1)});
            break;
        case ParameterTime:
            FitField(edit, {TimeText(TimeMaximum(parameter.timeUnit), parameter.timeUnit),
                            TimeText(TimeMaximum(parameter.timeUnit) - 1, parameter.timeUnit)});
            break;
        // Each kind other than voltage and time is treated as a decimal constant, as in the page's
        // DoDataExchange.
        default:
            FitField(edit, {RadixText(CountMaximum, 10)});
            break;
    }
}

}  // namespace

// --- option page --------------------------------------------------------------------------------

COptionsPage::COptionsPage(const TOptionDescriptors& descriptors, const TOptionBlock& block)
    : CSheetPage(OptionPageUnits), descriptors_(descriptors), block_(block), idBase_(OptionPageCounter++) {}

// Must run only once: a widget takes a single layout, and a second pass would list its controls
// twice. DoDataExchange guards this with built_.
void COptionsPage::Build() {
    built_ = true;
    auto* layout = new QVBoxLayout(this);

    if (block_.NumberMask != 0) {
        auto* box = new QGroupBox(QStringLiteral("Number Settings"), this);
        auto* grid = new QGridLayout(box);
        int column = 0;
        int row = 0;
        for (int i = 0; i < static_cast<int>(OptionSlotCount); ++i) {
            if (!Bit(block_.NumberMask, i)) continue;
            const TNumberDesc* desc = descriptors_.Number(static_cast<std::size_t>(i));
            // A slot needs both its mask bit and a descriptor. One without a descriptor gets no
            // entry in numbers_, so its value passes through the page unchanged.
            if (desc == nullptr) continue;
            auto* edit = new QLineEdit(box);
            edit->setObjectName(IdName(idBase_ + 100 + i));
            edit->setReadOnly(desc->ReadOnly != 0);
            // Either end of the range may have the longer text, so both are measured.
            FitField(edit, {RadixText(desc->Minimum, desc->Radix), RadixText(desc->Maximum, desc->Radix)});
            auto* label = new QLabel(Text(desc->Caption), box);
            label->setBuddy(edit);
            grid->addWidget(label, row, column * 2);
            grid->addWidget(edit, row, column * 2 + 1);
            numbers_.emplace_back(i, edit);
            // Two label and edit pairs share a row: the third field made goes to row 1, columns 0
            // and 1. Skipped slots leave no gap.
            if (++column == 2) {
                column = 0;
                ++row;
            }
        }
        layout->addWidget(box);
    }

    // Runs on through all the groups and counts only boxes that are made. On page 0, a first group
    // of three boxes takes 200 to 202 and the next group starts at 203, so an id depends on the
    // masks.
    int checkId = idBase_ + 200;
    for (int word = 0; word < static_cast<int>(OptionSlotCount); ++word) {
        if (block_.CheckMasks[word] == 0) continue;
        const TCheckGroupDesc* desc = descriptors_.CheckGroup(static_cast<std::size_t>(word));
        if (desc == nullptr) continue;
        auto* box = new QGroupBox(Text(desc->Caption), this);
        auto* grid = new QGridLayout(box);
        int item = 0;
        for (int bit = 0; bit < static_cast<int>(OptionSlotCount); ++bit) {
            if (!Bit(block_.CheckMasks[word], bit)) continue;
            auto* check = new QCheckBox(Text(desc->ItemName(static_cast<unsigned>(bit))), box);
            check->setObjectName(IdName(checkId++));
            // As wide as its text: a click beside a short caption belongs to no box.
            grid->addWidget(check, item / 2, item % 2, Qt::AlignLeft);
            // The place in the grid does not tell the bit: with bits 1 and 4 in the mask, the
            // boxes are items 0 and 1. Word and bit are therefore kept for the exchange.
            checks_.push_back({word, bit, check});
            ++item;
        }
        layout->addWidget(box);
    }

    if (block_.RadioMask != 0) {
        auto* grid = new QGridLayout;
        int placed = 0;
        for (int i = 0; i < static_cast<int>(OptionSlotCount); ++i) {
            if (!Bit(block_.RadioMask, i)) continue;
            const TRadioGroupDesc* desc = descriptors_.RadioGroup(static_cast<std::size_t>(i));
            if (desc == nullptr) continue;
            auto* box = new QGroupBox(Text(desc->Caption), this);
            auto* column = new QVBoxLayout(box);
            auto* buttons = new QButtonGroup(box);
            // Caps the index passed to ChoiceName, whatever count the descriptor gives.
            const int choices = std::min<int>(desc->ChoiceCount, static_cast<int>(OptionSlotCount));
            for (int c = 0; c < choices; ++c) {
                auto* radio = new QRadioButton(Text(desc->ChoiceName(static_cast<unsigned>(c))), box);
                if (c == 0) radio->setObjectName(IdName(idBase_ + 300 + i));
                // The button's id is the choice number as stored in RadioChoices, so checkedId and
                // button can translate both ways without a table.
                buttons->addButton(radio, c);
                column->addWidget(radio, 0, Qt::AlignLeft);
            }
            column->addStretch();
            grid->addWidget(box, placed / 2, placed % 2);
            radios_.push_back({i, buttons});
            ++placed;
        }
        layout->addLayout(grid);
    }
    layout->addStretch();
}

// Works on the page's copy of the block, in either direction. The result is that of dx.Finish,
// after the numbers, checks and radio groups have had their turn.
bool COptionsPage::DoDataExchange(bool save) {
    if (!built_) Build();
    DialogFieldExchange dx(this, save);
    for (const auto& [slot, edit] : numbers_) {
        const TNumberDesc* desc = descriptors_.Number(static_cast<std::size_t>(slot));
        auto value = static_cast<std::uint32_t>(block_.Numbers[slot]);
        // The range is tested only if the conversion succeeded.
        dx.Radix(edit, value, desc->Radix) && dx.HexRange(value, desc->Minimum, desc->Maximum);
        block_.Numbers[slot] = static_cast<std::int32_t>(value);
    }
    for (const CheckItem& item : checks_) {
        bool checked = Bit(block_.CheckValues[item.word], item.bit);
        dx.Check(item.box, checked);
        const std::uint32_t bit = 1u << item.bit;
        // Changes just the item's own bit: a word of 5 with bit 1 checked becomes 7, and bits
        // without a box keep their value.
        block_.CheckValues[item.word] =
            checked ? (block_.CheckValues[item.word] | bit) : (block_.CheckValues[item.word] & ~bit);
    }
    for (const RadioItem& item : radios_) {
        // After a failed field the radio choices are left as they were.
        if (dx.Failed()) break;
        if (save) {
            // A stored choice beyond the group's buttons shows no button; it
            // stays as it was unless the operator picks one.
            if (item.buttons->checkedId() >= 0)
                block_.RadioChoices[item.group] = static_cast<std::uint16_t>(item.buttons->checkedId());
        } else if (QAbstractButton* button = item.buttons->button(block_.RadioChoices[item.group])) {
            button->setChecked(true);
        }
    }
    return dx.Finish();
}

// --- parameter page -----------------------------------------------------------------------------

std::string ParameterAccelerator(int n) {
    // Nine digits and 26 letters make 35 keys: n = 8 gives 9, n = 9 gives a, n = 34 gives z, and n
    // = 35 starts again at 1. n must not be negative.
    const int digit = n % 35;
    const char key = digit < 9 ? static_cast<char>('1' + digit) : static_cast<char>('a' + (digit - 9));
    return std::string("&") + key + ".";
}

// The names are kept as a pointer and read in Build, so they have to live until the first
// exchange. Null is allowed and leaves the labels with their key alone.
CParaPage::CParaPage(int parameterCount, const TVarName* names)
    : CSheetPage(ParameterPageUnits), count_(parameterCount), names_(names) {
    ++OptionPageCounter;
}

void CParaPage::Build() {
    built_ = true;
    auto* layout = new QVBoxLayout(this);
    static const char* const GroupCaptions[] = {"Voltages", "Timmings", "Constants"};
    for (int kind = ParameterVoltage; kind <= ParameterCount; ++kind) {
        QGroupBox* box = nullptr;
        QGridLayout* grid = nullptr;
        int shown = 0;
        for (int j = 0; j < count_; ++j) {
            ParameterObject* parameter = Parameter(j);
            // Only parameters whose flagWord is exactly 1 are shown; an index without an object is
            // passed over.
            if (parameter == nullptr || parameter->kind != kind || parameter->flagWord != 1) continue;
            // The box is made at the first parameter shown, so a kind with none leaves no empty
            // frame.
            if (box == nullptr) {
                box = new QGroupBox(QString::fromLatin1(GroupCaptions[kind]), this);
                grid = new QGridLayout(box);
                layout->addWidget(box);
            }
            const char* name = "";
            if (names_ != nullptr && static_cast<std::size_t>(j) < names_->names.size())
                name = names_->names[static_cast<std::size_t>(j)].c_str();
            auto* edit = new QLineEdit(box);
            // Uses the parameter's own index, not its place on the page: time parameter 4 is 204
            // even if it is the first one shown.
            edit->setObjectName(IdName((kind + 1) * 100 + j));
            FitParameterField(edit, *parameter);
            auto* label = new QLabel(QString::fromStdString(ParameterAccelerator(shown)) + Text(name), box);
            label->setBuddy(edit);
            // The fourth field of a group, shown = 3, lands in row 1 with its label in column 2
            // and its edit in column 3.
            grid->addWidget(label, shown / 2, (shown % 2) * 2);
            grid->addWidget(edit, shown / 2, (shown % 2) * 2 + 1);
            fields_.push_back({parameter, edit, parameter->value});
            ++shown;
        }
    }
    layout->addStretch();
}

bool CParaPage::DoDataExchange(bool save) {
    if (!built_) Build();
    DialogFieldExchange dx(this, save);
    for (Field& field : fields_) {
        switch (field.parameter->kind) {
            case ParameterVoltage:
                // The limit depends on the parameter's channel, so it is looked up for each field.
                dx.Voltage(field.edit, field.value) && dx.VoltageRange(field.value, VoltageMaximum(*field.parameter));
                break;
            case ParameterTime: {
                const int unit = field.parameter->timeUnit;
                dx.Time(field.edit, field.value, unit) && dx.TimeRange(field.value, TimeMaximum(unit), unit != 0);
                break;
            }
            default: {
                auto count = static_cast<std::uint32_t>(field.value);
                dx.Dec(field.edit, count) && dx.DecRange(count, CountMaximum);
                field.value = static_cast<std::int32_t>(count);
                break;
            }
        }
    }
    return dx.Finish();
}

// Does no checking of its own; call it only after the sheet was accepted.
void CParaPage::Store() {
    for (const Field& field : fields_) field.parameter->value = field.value;
}

// --- the groups' dialogs ------------------------------------------------------------------------

void CShellGroupDialogs::RunOptionsDialog(const TOptionDescriptors& descriptors, TOptionBlock& block,
                                          const char* caption) {
    OptionPageCounter = 0;
    auto* page = new COptionsPage(descriptors, block);
    CSheetDialog sheet(Text(caption), {page}, MainWindowForDialogs());
    if (sheet.exec() == QDialog::Accepted) {
        block = page->Block();
    } else {
        cancelled_ = true;
    }
}

void CShellGroupDialogs::RunConfigurationSheet(const TOptionPageTable& pages, const TOptionDescriptors& descriptors,
                                               TOptionBlock& block) {
    OptionPageCounter = 0;
    const int count = OptionPageCount(pages);
    // Held by pointer, so a slice keeps its address while the vector grows. Declared before the
    // sheet, the slices also outlive it.
    std::vector<std::unique_ptr<OptionPageSlice>> slices;
    std::vector<CSheetPage*> sheetPages;
    std::vector<COptionsPage*> optionPages;
    for (int k = 0; k < count; ++k) {
        slices.push_back(std::make_unique<OptionPageSlice>(MakeOptionPageSlice(pages, k, descriptors, block)));
        // Has to come before the page is made, since the page takes its descriptors and its copy
        // of the block in the constructor.
        if (SystemSettings.UsesConfigBitSet != 0) NameUnnamedSectors(*slices.back(), block);
        optionPages.push_back(new COptionsPage(slices.back()->Descriptors(), slices.back()->Block));
        sheetPages.push_back(optionPages.back());
    }
    CSheetDialog sheet(QStringLiteral("Configuration"), sheetPages, MainWindowForDialogs());
    if (sheet.exec() != QDialog::Accepted) {
        cancelled_ = true;
        return;
    }
    for (int k = 0; k < count; ++k) {
        OptionPageSlice& slice = *slices[static_cast<std::size_t>(k)];
        // The edits travel in two steps, from the page's copy into its slice and from there into
        // the caller's block.
        slice.Block = optionPages[static_cast<std::size_t>(k)]->Block();
        WriteBackOptionPageSlice(slice, block);
    }
}

int CShellGroupDialogs::RunParameterSheet(int parameterCount, const TVarName* names) {
    OptionPageCounter = 0;
    auto* page = new CParaPage(parameterCount, names);
    CSheetDialog sheet(QStringLiteral("Programming Parameters"), {page}, MainWindowForDialogs());
    const int result = sheet.exec();
    if (result != QDialog::Accepted) {
        cancelled_ = true;
        return 2;  // the Cancel button's id
    }
    // The parameters get their values before the refresh, so that whatever it reads is already
    // new.
    page->Store();
    RefreshDeviceView();
    return 1;  // the OK button's id
}

// Reading clears the flag, and an accepted dialog does not. One cancel among several dialogs is
// thus still reported, once; a caller that wants only its own dialogs' answer has to clear an
// older one first.
bool CShellGroupDialogs::TakeCancelled() {
    const bool cancelled = cancelled_;
    cancelled_ = false;
    return cancelled;
}

CShellGroupDialogs& ShellGroupDialogs() {
    static CShellGroupDialogs dialogs;
    return dialogs;
}

// The registered object is a function-local static, so the pointer stays valid until the program's
// statics are destroyed.
void InstallGroupDialogs() {
    shell::SetGroupDialogs(&ShellGroupDialogs());
}
