/*
 * Asks the operator for a project file and for the description and author stored with it. The file
 * dialog starts in the remembered folder and returns a path, or nothing on cancel. The description
 * dialog keeps its texts in members beside the widgets: Exchange moves them across, accept closes
 * only when that succeeds, and Result reads the members. Callers see a changed description only
 * after OK.
 */
#include "app/ProjectDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>
#include <system_error>

#include "foundation/SystemSettings.h"
#include "foundation/ui/FieldExchange.h"
#include "foundation/ui/HelpWindow.h"

namespace {

// The length is bounded by the field's size, so a field filled to its last byte without a closing
// zero is still read correctly.
std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

QString InitialFolder() {
    const std::string remembered =
        FieldText(SystemSettings.LastProjectFolder, sizeof SystemSettings.LastProjectFolder);
    // With an error code the test answers false instead of throwing, so a remembered folder that
    // is gone or cannot be reached leads to the data folder.
    std::error_code error;
    if (!remembered.empty() && std::filesystem::is_directory(remembered, error))
        return QString::fromStdString(remembered);
    return QString::fromStdString(FieldText(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder));
}

}  // namespace

std::optional<std::filesystem::path> ChooseProjectFile(QWidget* parent, ProjectDialogKind kind,
                                                       const std::string& initialName) {
    const bool save = kind == ProjectDialogKind::Save;
    QFileDialog dialog(parent, save ? QStringLiteral("Save A Project File") : QStringLiteral("Load A Project File"),
                       InitialFolder());
    // The same widgets on every desktop, and a dialog a test can answer.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; loading accepts only one that does.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Saving over a project asks through its description dialog instead.
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Lower case, so that a name given on the command line finds the file.
    dialog.setDefaultSuffix(QStringLiteral("prj"));
    dialog.setNameFilters({QStringLiteral("Project Files (*.PRJ *.prj)"), QStringLiteral("All Files (*)")});
    if (!initialName.empty()) dialog.selectFile(QString::fromStdString(initialName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // Taking the first entry of an empty list is not allowed, so no file counts as a cancel.
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(files.first().toStdString());
}

CPrjDescribeDlg::CPrjDescribeDlg(QWidget* parent, const std::filesystem::path& path,
                                 const ProjectDescription& description)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Project Description"));
    SetHelpSection(this, "projects");
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(10);
    setFont(font);

    file_ = new QLabel(QString::fromStdString(path.string()), this);
    file_->setObjectName(QStringLiteral("1297"));
    // A path that happens to contain markup is shown letter by letter instead of being rendered.
    file_->setTextFormat(Qt::PlainText);
    description_ = new QLineEdit(this);
    description_->setObjectName(QStringLiteral("1082"));
    // Typing stops at the same limit that Exchange passes on with the text.
    description_->setMaxLength(static_cast<int>(ProjectDescription::DescriptionLimit));
    author_ = new QLineEdit(this);
    author_->setObjectName(QStringLiteral("1060"));
    author_->setMaxLength(static_cast<int>(ProjectDescription::AuthorLimit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("File :"), file_);
    fields->addRow(QStringLiteral("&Description :"), description_);
    fields->addRow(QStringLiteral("&Author :"), author_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // The members must be filled before Exchange(false), which copies them into the edits.
    descriptionText_ = description.Description();
    authorText_ = description.Author();
    Exchange(false);
    description_->setFocus();
}

bool CPrjDescribeDlg::Exchange(bool save) {
    DialogFieldExchange dx(this, save);
    dx.Text(description_, descriptionText_, ProjectDescription::DescriptionLimit);
    dx.Text(author_, authorText_, ProjectDescription::AuthorLimit);
    return dx.Finish();
}

// The OK button arrives here. If the exchange fails, the base class is not called and the dialog
// stays open with the operator's input.
void CPrjDescribeDlg::accept() {
    if (Exchange(true)) QDialog::accept();
}

// Reads the members, not the edits, so it reflects typed text only after a successful accept.
ProjectDescription CPrjDescribeDlg::Result() const {
    ProjectDescription result;
    result.SetDescription(descriptionText_);
    result.SetAuthor(authorText_);
    return result;
}

// On cancel the description is left as the caller passed it.
bool RunProjectDescription(QWidget* parent, const std::filesystem::path& path, ProjectDescription& description) {
    CPrjDescribeDlg dialog(parent, path, description);
    if (dialog.exec() != QDialog::Accepted) return false;
    description = dialog.Result();
    return true;
}
