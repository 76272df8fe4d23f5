#!/usr/bin/python3
"""A Modbus TCP client on pymodbus, an independent peer of the Modbus slave tests.

Usage: pymodbus_client.py --port P [--slave N] OPERATION...

Runs the operations of tools/libmodbus_tcp_client.cpp with the same names and
prints the same lines: "ok" with the values read, "exception C", or "error"
and the reason, then "done". Exits 1 when it cannot connect.
"""
import sys

from pymodbus.client import ModbusTcpClient


def parse(argv):
    port, slave, operations = None, 1, []
    args = iter(argv)
    for arg in args:
        if arg in ("--port", "--slave"):
            value = int(next(args))
            if arg == "--port":
                port = value
            else:
                slave = value
            continue
        name, address, values = arg.split(":")
        operations.append((name, int(address, 0), [int(v, 0) for v in values.split(",")]))
    return port, slave, operations


def run(client, slave, name, address, values):
    count = values[0]
    if name == "read-bits":
        reply = client.read_coils(address, count, slave=slave)
        return reply, lambda: reply.bits[:count]
    if name == "read-input-bits":
        reply = client.read_discrete_inputs(address, count, slave=slave)
        return reply, lambda: reply.bits[:count]
    if name == "read-registers":
        reply = client.read_holding_registers(address, count, slave=slave)
        return reply, lambda: reply.registers
    if name == "read-input-registers":
        reply = client.read_input_registers(address, count, slave=slave)
        return reply, lambda: reply.registers
    if name == "write-bit":
        return client.write_coil(address, bool(count), slave=slave), None
    if name == "write-register":
        return client.write_register(address, count, slave=slave), None
    if name == "write-bits":
        return client.write_coils(address, [bool(v) for v in values], slave=slave), None
    if name == "write-registers":
        return client.write_registers(address, values, slave=slave), None
    raise ValueError("unknown operation " + name)


def main():
    port, slave, operations = parse(sys.argv[1:])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=3, retries=0)
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 1
    for name, address, values in operations:
        try:
            reply, read = run(client, slave, name, address, values)
            if reply.isError():
                code = getattr(reply, "exception_code", None)
                print("exception %d" % code if code is not None else "error %s" % reply)
            elif read is None:
                print("ok")
            else:
                print(" ".join(["ok"] + [str(int(v)) for v in read()]))
        except Exception as failure:  # a dropped connection, a timeout
            print("error %s" % failure)
        sys.stdout.flush()
    print("done")
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
