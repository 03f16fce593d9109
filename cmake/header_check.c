/* Compiles the interface contract as C, as the kernel drivers do. */
#include "tvdrv_mgmtInterface.h"

int tvdrv_headerCheck(void);

int tvdrv_headerCheck(void)
{
   return (int)sizeof(tvdrv_Data5Kbytes);
}
