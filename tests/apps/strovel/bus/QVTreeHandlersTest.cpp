#include <gtest/gtest.h>

#include "ControlInterfaces.h"
#include "QVTree.h"
#include "QuilSetup.h"

TEST(QVTreeHandlers, EveryObjectTypeIsServedByTheTree) {
  const QuilObject* const rootBefore = QUILOBJ_GetRoot();
  for (unsigned type = 0; type < QUILENGINE_OBJECT_TYPE_COUNT; ++type) {
    QUILOBJ_SetTypeHandlers(static_cast<uint8_t>(type), nullptr);
  }
  // Codes without an object type of their own have no record before.
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(2), nullptr);

  // The tree reaches strovel's handlers through the hook strovel installs.
  STROVEL_InstallHooks();
  installQVTreeHandlers(theQVTree);
  EXPECT_EQ(QUILENGINE_OBJECT_TYPE_COUNT, 23);
  for (unsigned type = 0; type < QUILENGINE_OBJECT_TYPE_COUNT; ++type) {
    EXPECT_EQ(QUILOBJ_GetTypeHandlers(static_cast<uint8_t>(type)), &QVInterfaceHandlers) << type;
  }
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILENGINE_OBJECT_TYPE_COUNT), nullptr);

  for (unsigned type = 0; type < QUILENGINE_OBJECT_TYPE_COUNT; ++type) {
    QUILOBJ_SetTypeHandlers(static_cast<uint8_t>(type), nullptr);
  }
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILTYPE_UInt8Param), &QuilUInt8ParamHandlers);
  // The build's own handlers read the records they are given as the build's
  // types: the tree's root, left installed, would be read past its end.
  QUILOBJ_SetRoot(rootBefore);
}
