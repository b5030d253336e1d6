// Clear Status and Export to file.

#include "app/Unit1.h"
#include "lists/LineFile.h"

void TForm1::SpeedButton8Click(TObject*) { ListView1.Clear(); }

void TForm1::SpeedButton9Click(TObject*) {
    const auto fileName = SaveDialog1.Execute();
    if (!fileName) return;
    const int rowCount = ListView1.Count();
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(rowCount));
    // Every line is built before the file is touched: a short row stops the export unwritten.
    for (int i = 0; i < rowCount; ++i) {
        const TListItem& row = ListView1.Item(i);
        // One at a time: the first missing sub-item is the one reported.
        const std::string& term = row.SubItem(0);
        const std::string& status = row.SubItem(1);
        lines.push_back(row.Caption() + "--" + term + "--" + status);
    }
    kestrova::WriteLineFile(*fileName, lines);
}
