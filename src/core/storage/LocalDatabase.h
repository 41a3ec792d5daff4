#pragma once

// The client keeps no local database; this placeholder keeps the start-up sequence honest.
class LocalDatabase {
public:
    void open() {}
};
