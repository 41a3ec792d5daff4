#include "app/VornaluxApp.h"

VornaluxApp::VornaluxApp(QWidget* parent)
    : QWidget(parent)
{
}
