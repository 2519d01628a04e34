#pragma once

#include "service/DriveRecord.h"
#include "service/ScenarioFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A drive of the demo scenario (service/scenarios/demo.plist), as the demo starts it; a test
// failure and a bare record when the file or the drive is missing.
inline service::DriveRecord demoDrive(const std::string& deviceId)
{
    std::vector<service::DriveRecord> drives;
    std::string error;
    std::string path(ZERVA_SOURCE_DIR);
    path.append("/service/scenarios/demo.plist");
    const bool loaded = service::ScenarioFile::load(path, drives, error);
    EXPECT_TRUE(loaded) << error;
    for (const service::DriveRecord& drive : drives) {
        if (drive.deviceId == deviceId)
            return drive;
    }
    ADD_FAILURE() << "the demo has no drive " << deviceId;
    return service::DriveRecord {};
}
