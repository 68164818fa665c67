// The one page renderer of the report layer: draws a prepared page on any painter (screen,
// picture, printer, PDF) at any scale.
#pragma once

#include "uReportEngine.h"

#include <QImage>

class QPainter;

// Draws `APage` with its top-left corner at the painter's origin; `AScale` is device pixels per
// unit (1/96 inch): 1 on a 96-dpi picture at zoom 1. Fonts keep their size on any device.
void RenderPreparedPage(QPainter& APainter, const TPreparedPage& APage, double AScale);

// The page as a picture at `AZoom` (1: 96 dpi), white paper.
QImage RenderPreparedPageImage(const TPreparedPage& APage, double AZoom = 1);
