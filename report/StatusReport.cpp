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
        lines.push_back(row.Caption + "--" + row.SubItem(0) + "--" + row.SubItem(1));
    }
    kestrova::WriteLineFile(*fileName, lines);
}
