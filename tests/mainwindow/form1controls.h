// The main window's slot controls as a test finds them: by their names, as the window's design gives them.
#pragma once

#include "mainwindow/tform1.h"
#include "support/findcontrol.h"
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <array>

// Slot n's controls on the main window.
inline SlotControls slotControls(const QWidget& mainWindow, int n)
{
    // One row per slot, with the fields in the order of the columns below. The names follow no
    // formula, so they have to be listed: slot 1 shows its countdown on RasterLab3, while
    // RasterLab2 belongs to slot 8.
    struct Names
    {
        const char *play, *stop, *fade, *title, *total, *display, *gauge, *gaugeBar;
    };
    static constexpr std::array<Names, 9> names{{
        {"BitBtn1", "BitBtn8", "BitBtn15", "Label1", "Label8", "RasterLab3", "Gauge1", "Shape1"},
        {"BitBtn2", "BitBtn9", "BitBtn16", "Label2", "Label9", "RasterLab4", "Gauge2", "Shape3"},
        {"BitBtn3", "BitBtn10", "BitBtn17", "Label3", "Label10", "RasterLab5", "Gauge3", "Shape4"},
        {"BitBtn4", "BitBtn11", "BitBtn18", "Label4", "Label11", "RasterLab6", "Gauge4", "Shape5"},
        {"BitBtn5", "BitBtn12", "BitBtn19", "Label5", "Label12", "RasterLab7", "Gauge5", "Shape6"},
        {"BitBtn6", "BitBtn13", "BitBtn20", "Label6", "Label13", "RasterLab8", "Gauge6", "Shape7"},
        {"BitBtn7", "BitBtn14", "BitBtn21", "Label7", "Label14", "RasterLab9", "Gauge7", "Shape8"},
        {"BitBtn26", "BitBtn25", "BitBtn27", "Label16", "Label15", "RasterLab2", "Gauge8", "Shape9"},
        {"BitBtn29", "BitBtn28", "BitBtn30", "Label18", "Label17", "RasterLab10", "Gauge9", "Shape10"},
    }};
    // Slots count from 1, so n must lie between 1 and 9; slot 8 reads row 7, which starts with
    // BitBtn26. The index is not checked.
    const Names& row = names[std::size_t(n - 1)];
    // The values fill SlotControls by position. Neighbours of the same type, such as play, stop
    // and fade, could be swapped without a compiler error, so this order must follow that of the
    // members.
    return {controlOf<QPushButton>(mainWindow, row.play), controlOf<QPushButton>(mainWindow, row.stop),
            controlOf<QPushButton>(mainWindow, row.fade), controlOf<QLabel>(mainWindow, row.title),
            controlOf<QLabel>(mainWindow, row.total),     controlOf<TRasterLab>(mainWindow, row.display),
            controlOf<TGauge>(mainWindow, row.gauge),     controlOf<QFrame>(mainWindow, row.gaugeBar)};
}
