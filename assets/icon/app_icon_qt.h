// The program's icon as a QIcon, for the Qt programs that link app_icon.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "app_icon.h"

namespace appicon {

inline QIcon QtIcon() {
    QIcon icon;
    for (const Png& png : Images()) {
        QPixmap pixmap;
        if (pixmap.loadFromData(png.data, static_cast<unsigned>(png.size), "PNG")) {
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

}  // namespace appicon
