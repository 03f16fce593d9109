// Requests in an order no command sends them: the program's own request
// functions, called in process on the built-in host with the library's
// trace on. A register read right after a write must go out as a read
// (inner command 9) and answer the value written; each request function
// writes its own command words, whatever the request before it left.
//
//   request_order TRACE   exit 0 when every check holds

#define main tarvex_cli_main
#include "main.cpp"
#undef main

static int fails;

static void expect(bool ok, const char *what)
{
   if (!ok) {
      fprintf(stderr, "request_order: %s\n", what);
      fails++;
   }
}

/* The trace line of the `nth` register request (callback 16), from 0. */
static bool registerLine(const char *path, int nth, char *line, size_t size)
{
   FILE *f = fopen(path, "r");
   if (f == NULL)
      return false;
   int seen = 0;
   bool found = false;
   while (!found && fgets(line, (int)size, f) != NULL)
      found = strstr(line, "\"callback\":16") != NULL && seen++ == nth;
   fclose(f);
   return found;
}

int main(int argc, char **argv)
{
   if (argc != 2)
      return 2;
   unlink(argv[1]);
   setenv("VMKSIM_TRACE", argv[1], 1);
   unsetenv("VMKSIM_HOST");
   unsetenv("VMKSIM_STATE");

   clearRun();
   expect(startUp(), "start-up opened no family");
   port *p = portLookup("vmnic0");
   expect(p != NULL, "no vmnic0 on the built-in host");
   if (p != NULL) {
      expect(requestRegisterWrite(p, 0x10, 0x1234abcd), "the write failed");
      const RegisterValue r = requestRegisterRead(p, 0x10);
      expect(r.answered && r.value == 0x1234abcd, "the read did not answer the value written");
      /* A VF get on the same envelope as an EEPROM read, then the read. */
      port *z = portLookup("vmnic4");
      expect(z != NULL, "no vmnic4 on the built-in host");
      if (z != NULL) {
         (void)requestVfPrivilege(z, 1);
         const EepromBytes e = requestEepromRead(z, 0, 16, EEPROM_WITH_LENGTH);
         expect(e.answered, "the EEPROM read after a VF get failed");
      }
   }
   shutDown();

   char line[1024];
   expect(registerLine(argv[1], 0, line, sizeof line) && strstr(line, "\"regCmd\":10") != NULL,
          "the first register request is not a write");
   expect(registerLine(argv[1], 1, line, sizeof line) && strstr(line, "\"regCmd\":9") != NULL,
          "the read after the write did not go out as a read");
   return fails == 0 ? 0 : 1;
}
