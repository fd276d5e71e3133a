/*
 * Keeps one constant description per edition and hands out the one that matches the global
 * CurrentEdition. Selecting a description stores only its Kind, so the getter answers with one of
 * the two objects defined here, not with the object the caller passed in. Each description carries
 * its link factory as a plain function pointer, so reading a description creates no link.
 */
#include "app/EditionDescription.h"

std::unique_ptr<EditionLink> MakeUsbEditionLink();
std::unique_ptr<EditionLink> MakeParallelPortEditionLink();

namespace {

// Designated initializers must follow the declaration order of EditionDescription, so a new field
// goes in at the same place in both tables.
const EditionDescription usbEdition{
    .Kind = Edition::Usb,
    .ProgramName = "OrbelinU",
    .DocTemplateText = "WKSZ9QU\n\nWKSZ9QU\n\n\nWKSZ9QU.Document\nWKSZ9QU Document",
    .AppTitleText = "WKSZ9QU",
    .CatalogueFileName = "devz9qu.rez",
    .ConnectionCommandText = "Get connection\tF6",
    .ConnectionCommandPrompt = "",
    .TaglineText = "Eight-module gang programming over USB",
    .DriverLineCount = 3,
    .LogFileAtStart = false,
    .StatisticsAtExit = true,
    .SerialNamedFiles = true,
    .MakeLink = MakeUsbEditionLink,
};

const EditionDescription parallelPortEdition{
    .Kind = Edition::ParallelPort,
    .ProgramName = "OrbelinP",
    .DocTemplateText = "WKSZ9Q\n\nWKSZ9Q\n\n\nWKSZ9Q.Document\nWKSZ9Q Document",
    .AppTitleText = "WKSZ9Q",
    .CatalogueFileName = "devz9q.rez",
    .ConnectionCommandText = "Parallel Port\tF6",
    .ConnectionCommandPrompt = "Assign parallel port connected to the programmer",
    .TaglineText = "Eight-module gang programming on the printer port",
    .DriverLineCount = 2,
    .LogFileAtStart = true,
    .StatisticsAtExit = false,
    .SerialNamedFiles = false,
    .MakeLink = MakeParallelPortEditionLink,
};

}  // namespace

const EditionDescription& UsbEdition() {
    return usbEdition;
}

const EditionDescription& ParallelPortEdition() {
    return parallelPortEdition;
}

// The runtime's edition setting is the one record of which program runs, so
// the description follows it.
const EditionDescription& CurrentEditionDescription() {
    // A value other than ParallelPort gives the USB description, so the result is a valid
    // reference in either case.
    return CurrentEdition == Edition::ParallelPort ? parallelPortEdition : usbEdition;
}

void SetCurrentEditionDescription(const EditionDescription& edition) {
    CurrentEdition = edition.Kind;
}
