// The program's start of the pricing layer: the business objects, the calculators and the
// exchange entry point, handed to the process-wide project factory once before the first window
// opens (the program's own step, never static initialisation), and taken down after the last.
#pragma once

// Installs the row classes' business objects, the calculation engine and the tender-exchange
// helper into the process-wide registries. A second call installs nothing new. Main thread only,
// before any pricing project is opened.
void InstallPricingLayer();
// Takes them down again in the reverse order (the slots fall back to their null objects, the
// calculators are released). Projects still open keep the objects they were made with.
void ReleasePricingLayer();
