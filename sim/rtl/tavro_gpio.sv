// The FPGA's GPIO register block: an AXI4-Lite slave over the 2048-byte
// register window, with two banks of 18 pins. This port list is the
// interface any block standing in for it must have (same names, widths and
// directions; the top module's name is free):
//
//   aclk            in       the bus clock; everything happens on its rising edge
//   aresetn         in       synchronous reset, active low
//   s_axi_aw*       in/out   write address: awaddr[10:0] (a byte address in the
//                            window), awvalid, awready
//   s_axi_w*        in/out   write data: wdata[31:0], wstrb[3:0] (bit n: byte n
//                            is written), wvalid, wready
//   s_axi_b*        in/out   write response: bresp[1:0], bvalid, bready
//   s_axi_ar*       in/out   read address: araddr[10:0], arvalid, arready
//   s_axi_r*        in/out   read data: rdata[31:0], rresp[1:0], rvalid, rready
//   gpio1_level     out      bank 1's pins 0..17: the level each is set to
//   gpio1_enable    out      bank 1's pins 0..17: 1 where the pin is driven
//   gpio2_level     out      bank 2, the same
//   gpio2_enable    out
//
// Registers (32 bits, by byte offset): 0x480 bank 1 data, 0x488 bank 1
// enable, 0x500 bank 2 data, 0x508 bank 2 enable; each reads back what was
// written, and its bits 0..17 drive the pins. Every other offset reads all
// ones and ignores writes. The write address and data may come in either
// order or together; a write answers once it has both.
module tavro_gpio (
    input  logic        aclk,
    input  logic        aresetn,
    /* verilator lint_off UNUSEDSIGNAL */  // bits 1:0: the strobe says the bytes
    input  logic [10:0] s_axi_awaddr,
    /* verilator lint_on UNUSEDSIGNAL */
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    /* verilator lint_off UNUSEDSIGNAL */
    input  logic [10:0] s_axi_araddr,
    /* verilator lint_on UNUSEDSIGNAL */
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  localparam logic [8:0] Gpio1Data = 9'(11'h480 >> 2);
  localparam logic [8:0] Gpio1Enable = 9'(11'h488 >> 2);
  localparam logic [8:0] Gpio2Data = 9'(11'h500 >> 2);
  localparam logic [8:0] Gpio2Enable = 9'(11'h508 >> 2);

  logic [31:0] gpio1_data_q, gpio1_enable_q, gpio2_data_q, gpio2_enable_q;

  // One write at a time: its address and its data, each held until both came.
  logic aw_held, w_held;
  logic [8:0] aw_word;
  logic [31:0] w_data;
  logic [3:0] w_strb;

  assign s_axi_awready = !aw_held && !s_axi_bvalid;
  assign s_axi_wready = !w_held && !s_axi_bvalid;
  assign s_axi_bresp = 2'b00;
  assign s_axi_arready = !s_axi_rvalid;
  assign s_axi_rresp = 2'b00;

  // Written without `return`, which yosys 0.23 (the formal proof's) cannot read.
  function automatic logic [31:0] merge(logic [31:0] old, logic [31:0] value, logic [3:0] strb);
    merge = old;
    for (int b = 0; b < 4; b++) begin
      if (strb[b]) merge[8*b+:8] = value[8*b+:8];
    end
  endfunction

  always_ff @(posedge aclk) begin
    if (!aresetn) begin
      gpio1_data_q <= '0;
      gpio1_enable_q <= '0;
      gpio2_data_q <= '0;
      gpio2_enable_q <= '0;
      aw_held <= 1'b0;
      w_held <= 1'b0;
      aw_word <= '0;
      w_data <= '0;
      w_strb <= '0;
      s_axi_bvalid <= 1'b0;
      s_axi_rvalid <= 1'b0;
      s_axi_rdata <= '0;
    end else begin
      if (s_axi_awvalid && s_axi_awready) begin
        aw_held <= 1'b1;
        aw_word <= s_axi_awaddr[10:2];
      end
      if (s_axi_wvalid && s_axi_wready) begin
        w_held <= 1'b1;
        w_data <= s_axi_wdata;
        w_strb <= s_axi_wstrb;
      end
      if (aw_held && w_held) begin
        case (aw_word)
          Gpio1Data: gpio1_data_q <= merge(gpio1_data_q, w_data, w_strb);
          Gpio1Enable: gpio1_enable_q <= merge(gpio1_enable_q, w_data, w_strb);
          Gpio2Data: gpio2_data_q <= merge(gpio2_data_q, w_data, w_strb);
          Gpio2Enable: gpio2_enable_q <= merge(gpio2_enable_q, w_data, w_strb);
          default: ;  // not a register: ignored
        endcase
        aw_held <= 1'b0;
        w_held <= 1'b0;
        s_axi_bvalid <= 1'b1;
      end
      if (s_axi_bvalid && s_axi_bready) s_axi_bvalid <= 1'b0;
      if (s_axi_arvalid && s_axi_arready) begin
        s_axi_rvalid <= 1'b1;
        case (s_axi_araddr[10:2])
          Gpio1Data: s_axi_rdata <= gpio1_data_q;
          Gpio1Enable: s_axi_rdata <= gpio1_enable_q;
          Gpio2Data: s_axi_rdata <= gpio2_data_q;
          Gpio2Enable: s_axi_rdata <= gpio2_enable_q;
          default: s_axi_rdata <= 32'hFFFF_FFFF;
        endcase
      end
      if (s_axi_rvalid && s_axi_rready) s_axi_rvalid <= 1'b0;
    end
  end

  assign gpio1_level  = gpio1_data_q[17:0];
  assign gpio1_enable = gpio1_enable_q[17:0];
  assign gpio2_level  = gpio2_data_q[17:0];
  assign gpio2_enable = gpio2_enable_q[17:0];
endmodule
