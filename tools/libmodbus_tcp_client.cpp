// libmodbus-tcp-client: a Modbus TCP client on libmodbus, the independent
// peer of the Modbus slave tests.
//
// Usage: libmodbus-tcp-client --port P [--slave N] OPERATION...
//
// Connects to 127.0.0.1:P and runs each operation in turn, one line of
// output each:
//   read-bits:A:N  read-input-bits:A:N  read-registers:A:N
//   read-input-registers:A:N            (A protocol address, N count)
//   write-bit:A:V  write-register:A:V   write-bits:A:V,V,...
//   write-registers:A:V,V,...
// A read prints "ok" and its values, a write "ok"; an exception answer
// prints "exception C" with its code, any other failure "error" and the
// reason. A line "done" ends the output. Exits 1 when it cannot connect.
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Operation {
  std::string name;
  int address = -1;
  std::vector<int> values;  // the count of a read, the values of a write
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

int Number(const std::string& text) {
  char* end = nullptr;
  const long value = strtol(text.c_str(), &end, 0);
  return (text.empty() || *end != '\0' || value < 0 || value > 65535) ? -1
                                                                      : static_cast<int>(value);
}

bool ParseOperation(const std::string& text, Operation* operation) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 3) return false;
  operation->name = parts[0];
  operation->address = Number(parts[1]);
  for (const std::string& value : Split(parts[2], ',')) operation->values.push_back(Number(value));
  for (int value : operation->values) {
    if (value < 0) return false;
  }
  return operation->address >= 0;
}

void PrintFailure() {
  const int error = errno;
  if (error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + 16) {
    printf("exception %d\n", error - MODBUS_ENOBASE);
  } else {
    printf("error %s\n", modbus_strerror(error));
  }
}

template <typename Value>
void PrintValues(int result, const std::vector<Value>& values) {
  if (result < 0) return PrintFailure();
  printf("ok");
  for (int i = 0; i < result; ++i) printf(" %d", static_cast<int>(values[i]));
  printf("\n");
}

void PrintWrite(int result) {
  if (result < 0) return PrintFailure();
  printf("ok\n");
}

bool Run(modbus_t* context, const Operation& op) {
  const int a = op.address;
  const int n = op.values.empty() ? 0 : op.values[0];
  std::vector<uint8_t> bits(op.values.begin(), op.values.end());
  std::vector<uint16_t> words(op.values.begin(), op.values.end());
  std::vector<uint8_t> bits_read(static_cast<size_t>(n) + 1);
  std::vector<uint16_t> words_read(static_cast<size_t>(n) + 1);
  if (op.name == "read-bits") {
    PrintValues(modbus_read_bits(context, a, n, bits_read.data()), bits_read);
  } else if (op.name == "read-input-bits") {
    PrintValues(modbus_read_input_bits(context, a, n, bits_read.data()), bits_read);
  } else if (op.name == "read-registers") {
    PrintValues(modbus_read_registers(context, a, n, words_read.data()), words_read);
  } else if (op.name == "read-input-registers") {
    PrintValues(modbus_read_input_registers(context, a, n, words_read.data()), words_read);
  } else if (op.name == "write-bit") {
    PrintWrite(modbus_write_bit(context, a, n));
  } else if (op.name == "write-register") {
    PrintWrite(modbus_write_register(context, a, static_cast<uint16_t>(n)));
  } else if (op.name == "write-bits") {
    PrintWrite(modbus_write_bits(context, a, static_cast<int>(bits.size()), bits.data()));
  } else if (op.name == "write-registers") {
    PrintWrite(modbus_write_registers(context, a, static_cast<int>(words.size()), words.data()));
  } else {
    return false;
  }
  fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  int slave = 1;
  std::vector<Operation> operations;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--port" || argument == "--slave") && i + 1 < argc) {
      (argument == "--port" ? port : slave) = Number(argv[++i]);
      continue;
    }
    Operation operation;
    if (!ParseOperation(argument, &operation)) port = -1;
    operations.push_back(operation);
  }
  if (port < 0 || slave < 0 || slave > 255) {
    fprintf(stderr, "usage: libmodbus-tcp-client --port P [--slave N] OPERATION...\n");
    return 2;
  }
  modbus_t* context = modbus_new_tcp("127.0.0.1", port);
  if (context == nullptr || modbus_connect(context) != 0) {
    fprintf(stderr, "libmodbus-tcp-client: %s\n", modbus_strerror(errno));
    if (context != nullptr) modbus_free(context);
    return 1;
  }
  modbus_set_slave(context, slave);
  modbus_set_response_timeout(context, 3, 0);
  for (const Operation& operation : operations) {
    if (!Run(context, operation)) printf("error unknown operation %s\n", operation.name.c_str());
  }
  printf("done\n");
  modbus_close(context);
  modbus_free(context);
  return 0;
}
