// Return and Enter typed into a spin box or a line edit belong to it: they
// end the typing there (the box takes its value) and never reach the
// window's shortcuts, so Return in the divider box does not start the
// preview.
#pragma once

class QWidget;

// For every spin box and line edit under `window` that exists now.
void keepReturnInEditors(QWidget *window);
