// Clear Status and Export to file.

#include "app/Unit1.h"
#include "lists/core/LineFile.h"

void TForm1::SpeedButton8Click(TObject*) {
    ListView1.EndEdit();  // the buttons take no focus, so an open editor would stay open
    ListView1.Clear();
}

void TForm1::SpeedButton9Click(TObject*) {
    ListView1.EndEdit();  // a caption being typed is exported as typed
    const auto fileName = SaveDialog1.Execute();
    if (!fileName) return;
    const int rowCount = ListView1.Count();
    kestrova::LineList lines;
    std::string line;
    // Every line is built before the file is touched: a short row stops the export unwritten.
    for (int i = 0; i < rowCount; ++i) {
        const TListItem& row = ListView1.Item(i);
        // One at a time: the first missing sub-item is the one reported.
        const std::string& term = row.SubItem(0);
        const std::string& status = row.SubItem(1);
        line.assign(row.Caption()).append("--").append(term).append("--").append(status);
        lines.push_back(line);
    }
    kestrova::WriteLineFile(*fileName, lines);
}
