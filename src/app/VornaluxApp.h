#pragma once

#include <QWidget>

// The root view; the router and the pages come later.
class VornaluxApp : public QWidget {
    Q_OBJECT
public:
    explicit VornaluxApp(QWidget* parent = nullptr);
};
